#pragma once
// Helpers shared by the core tests: the checked-in expected files, the named
// buffers they were made from, and scratch files.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/parameter_buffer.h"
#include "core/parameter_file.h"
#include "core/slot_catalogue.h"

inline std::string expectedPath(const std::string& name) {
    return std::string(KT7_EXPECTED_DIR) + "/" + name;
}

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline std::string expectedFile(const std::string& name) {
    std::string content = readWholeFile(expectedPath(name));
    EXPECT_FALSE(content.empty()) << "missing expected file " << name;
    return content;
}

// The values of a buffer named in expected/buffers.txt ("zero" has none).
inline core::ConsoleBuffer namedValues(const std::string& name) {
    core::ConsoleBuffer buffer;
    std::ifstream listing(expectedPath("buffers.txt"));
    std::string line;
    bool found = name == "zero";
    while (std::getline(listing, line)) {
        std::istringstream fields(line);
        std::string bufferName;
        int address = 0;
        int32_t value = 0;
        if (line.empty() || line[0] == '#' || !(fields >> bufferName >> address >> value) || bufferName != name) {
            continue;
        }
        buffer.setValue(address, value);
        found = true;
    }
    EXPECT_TRUE(found) << "no buffer " << name << " in buffers.txt";
    return buffer;
}

inline core::SlotCatalogue catalogueOf(core::CatalogueEdition edition) {
    core::SlotCatalogue catalogue;
    core::fillCatalogue(catalogue, edition);
    return catalogue;
}

inline core::DosBuffer toDos(const core::ConsoleBuffer& values) {
    core::DosBuffer buffer;
    for (int address = 0; address < core::slotCount; ++address) {
        buffer.setValue(address, static_cast<uint16_t>(values.getValue(address)));
    }
    return buffer;
}

// A file name in the scratch folder, distinct per test and per process.
inline std::string scratchPath(const std::string& suffix) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "_" + test->name() + "_" + std::to_string(getpid());
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    return ::testing::TempDir() + "kt7core_" + name + "_" + suffix;
}

struct ScratchFile {
    std::string path;
    explicit ScratchFile(const std::string& suffix) : path(scratchPath(suffix)) { std::remove(path.c_str()); }
    ~ScratchFile() { std::remove(path.c_str()); }
    void write(const std::string& content) const {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    std::string read() const { return readWholeFile(path); }
};

// A buffer with every slot set, to see what a load overwrites and what it leaves.
template <typename Buffer>
Buffer filledWith(int value) {
    Buffer buffer;
    for (int address = 0; address < core::slotCount; ++address) {
        buffer.setValue(address, static_cast<decltype(buffer.getValue(0))>(value));
    }
    return buffer;
}

// A sink that accepts `capacity` bytes and then fails, for the write-failure paths.
struct LimitedSink {
    std::string written;
    size_t capacity;
    core::TextSink sink;

    explicit LimitedSink(size_t limit) : capacity(limit) {
        sink.context = this;
        sink.write = [](void* context, const char* bytes, size_t count) {
            LimitedSink& self = *static_cast<LimitedSink*>(context);
            if (self.written.size() + count > self.capacity) {
                return false;
            }
            self.written.append(bytes, count);
            return true;
        };
    }
};
