#pragma once
// For the programs that test the dictation's transcriber (the application's tests and the
// end-to-end ones).
#include "tebrin/Dictation/Recognition/TranscriberError.h"

#include <gtest/gtest.h>

#include <functional>

namespace varnoli::test {

// The transcriber's error that `run` throws, for a test that reads its kind and what it says; when
// it throws none, a test failure (and a cancellation in its place, so that the caller reads on).
inline Transcriber::TranscriberError failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const Transcriber::TranscriberError& error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return Transcriber::TranscriberError::cancelled();
}

}  // namespace varnoli::test
