// Names a proxy in the environment for one test, and takes it away again.
// libcurl reads the variable at each request; tests set it only while no
// other thread of theirs sends one.
#pragma once

#include <cstdlib>
#include <string>

namespace quillory::testing {

class ProxyVariable {
 public:
  ProxyVariable(std::string name, const std::string& proxy) : name_(std::move(name)) {
    setenv(name_.c_str(), proxy.c_str(), 1);
  }
  ~ProxyVariable() { unsetenv(name_.c_str()); }
  ProxyVariable(const ProxyVariable&) = delete;
  ProxyVariable& operator=(const ProxyVariable&) = delete;

 private:
  std::string name_;
};

}  // namespace quillory::testing
