// The window test classes, one factory each; main runs them in this order.
#pragma once

#include <vector>

#include <QObject>

namespace trimlet::dashboard::testing {

QObject* make_look_tests();
QObject* make_window_tests();
QObject* make_editor_tests();
QObject* make_control_tests();

inline std::vector<QObject*> make_suites() {
    return {make_look_tests(), make_window_tests(), make_editor_tests(), make_control_tests()};
}

}  // namespace trimlet::dashboard::testing
