#pragma once
// The bench's table as the page sees it: its versions, the refusals that
// carry it, the state answer made outside the lock, and the names of the
// files it offers.
#include <cstdint>
#include <string>
#include <nlohmann/json.hpp>

#include "core/parameter_buffer.h"
#include "kt7/serve/bench_session.h"
#include "kt7/session.h"

namespace kt7 {

BenchReply refusal(int status, const std::string& words);

// A refusal that carries the table as it stands, so that the page shows what
// the request would have acted on.
BenchReply refusalWithState(Bench& bench, const std::string& words);

// Empty when the request was made from the table as it stands.
std::string staleWords(const Bench& bench, int64_t version);

void tableChanged(Bench& bench);

BenchReply emptyBufferReply();

// The controller column after a walk; unanswered slots show as such.
void setControllerLocked(Bench& bench, const ControllerRead& read);

void setController(Bench& bench, const ControllerRead& read);

std::string fullPath(const std::string& path);

nlohmann::json stateLocked(Bench& bench);

// Edits and loads wait for the end of a transfer, whose result would replace them.
std::string editRefusedWords(const Bench& bench, int64_t version);

core::ConsoleBuffer bufferSnapshot(Bench& bench);

bool bufferFilled(Bench& bench);

}  // namespace kt7
