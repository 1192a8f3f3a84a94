#pragma once
// The widgets application object of a test that builds our windows offscreen.
#include <QApplication>

#include <cstdlib>
#include <memory>

namespace varnoli::test {

inline std::unique_ptr<QApplication> makeOffscreenApplication() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "varnoli_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace varnoli::test
