#include "AppInfra/Shell/LoginItem.h"

#include "Platform/AppBundle.h"

namespace varnoli::LoginItem {

bool isRunningFromAppBundle() { return app_bundle::installedPrefix().has_value(); }

}  // namespace varnoli::LoginItem
