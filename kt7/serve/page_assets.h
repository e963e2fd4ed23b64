#pragma once
// The bench page's files, built into the program from kt7/serve/page, so that
// the page works offline and nothing is fetched at run time.
#include <cstddef>

namespace kt7 {

struct PageAsset {
    const char* path;         // "/bench.js"; the page itself is "/"
    const char* contentType;  // UTF-8 text of this type
    const unsigned char* bytes;
    size_t size;
};

// nullptr when no asset has that path.
const PageAsset* findPageAsset(const char* path);

}  // namespace kt7
