#pragma once
// A whole simulated controller as the peer of the scripted serial line: each
// write goes to it, its replies come back at the times it sends them. Set
// scriptedLine().peer to answerFromController and peerContext to the Controller.
#include <cstdint>

void answerFromController(void* controller, const unsigned char* bytes, uint32_t count, int64_t nowMicros);
