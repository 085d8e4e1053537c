// SPDX-License-Identifier: GPL-3.0-or-later
// main() of every test executable: a QApplication on the offscreen platform,
// so the real widgets can be created without a display.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
