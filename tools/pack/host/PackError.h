// The builder's one error type: a message for the user, shown as is.
#pragma once
#include <stdexcept>
#include <string>

namespace dariza::pack {

struct PackError : std::runtime_error {
  explicit PackError(const std::string& msg) : std::runtime_error(msg) {}
};

}  // namespace dariza::pack
