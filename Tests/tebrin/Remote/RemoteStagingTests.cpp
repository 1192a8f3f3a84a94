#include "tebrin/Input/RemoteStaging.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(RemoteStaging, RustDeskPlaceholders) {
    using Paths = std::vector<std::string>;
    struct Case {
        Paths paths;
        bool marker;
        bool placeholder;
    };
    const Case cases[] = {
        {{}, false, false},
        {{}, true, false},
        {{"/home/u/report.pdf"}, true, true},
        {{"/tmp/.rustdesk_0aF9-"}, false, true},
        {{"/tmp/.rustdesk_\xEF\xBC\x90\xEF\xBC\xA1\xEF\xBD\x86"}, false, true},  // full-width 0, A, f
        {{"/tmp/.rustdesk_12/"}, false, true},                                    // a folder
        {{"/tmp/.rustdesk_12", "/tmp/.rustdesk_ab"}, false, true},
        {{"/tmp/.rustdesk_12", "/tmp/report.pdf"}, false, false},
        {{"/tmp/.rustdesk_"}, false, false},
        {{"/tmp/.rustdesk_12g"}, false, false},
        {{"/tmp/.rustdesk_12.txt"}, false, false},
        {{"/tmp/rustdesk_12"}, false, false},
        {{"/tmp/.rustdesk_\xEF\xBC\xA7"}, false, false},  // full-width G
        {{"/tmp/.rustdesk_1\xFF"}, false, false},         // no UTF-8
    };
    for (const Case& c : cases) {
        std::string shown = c.paths.empty() ? "<none>" : c.paths.front();
        EXPECT_EQ(RemoteStaging::isRustDeskPlaceholder(c.paths, c.marker), c.placeholder) << shown << " " << c.marker;
    }
    EXPECT_STREQ(RemoteStaging::rustdeskOwnerMarker, "dyn.com.rustdesk.owner");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
