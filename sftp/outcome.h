// How a connection attempt, an operation or a walk ends.
#pragma once

#include <atomic>
#include <string>

#include "Component/foundation/result_codes.h"

namespace kestorin {

// A reply handler throws one to end its operation with a failure.
struct Outcome {
  Outcome() = default;
  Outcome(uint32_t failure, std::string reason) : code(failure), text(std::move(reason)) {}
  // With the code's text from the table; success has none.
  explicit Outcome(uint32_t result) : code(result) {
    const char* row = result == SFTP_OK ? nullptr : LookupErrorText(result);
    if (row) text = row;
  }

  uint32_t code = SFTP_OK;
  std::string text;
};

// What a blocking method waits for. It is finished only after the closing event has returned, and
// the waiting thread need not be the connection's.
struct Completion {
  Outcome outcome;
  std::atomic<bool> finished = false;
};

}  // namespace kestorin
