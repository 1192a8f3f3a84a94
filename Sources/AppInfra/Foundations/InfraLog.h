#pragma once
#include <functional>
#include <string>

// How infrastructure code writes into the application's log without depending on it: the host
// sets the hooks; a message is dropped while its hook is unset.
namespace varnoli::InfraLog {

using Hook = std::function<void(const std::string& message)>;
void setInfo(Hook hook);
void setError(Hook hook);
void info(const std::string& message);
void error(const std::string& message);

}  // namespace varnoli::InfraLog
