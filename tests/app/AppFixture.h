// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A program as main() builds it, with scripted dialogs, a temporary settings
// store and temporary home folders, so nothing of the user's is touched.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/TForm1.h"
#include "platform/ErrorReport.h"
#include "platform/Registry.h"
#include "platform/StorageInfo.h"
#include "settings/TForm2.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"
#include "support/TestHelpers.h"

namespace vz::test {

// Serves the event loop until done() holds, or the time (ms) has passed.
inline bool WaitForEvents(const std::function<bool()>& done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class AppTest : public ::testing::Test {
protected:
    TempRegistry store;
    TempDir home;
    ScopedEnv homeEnv{"HOME", home.Path()};
    ScopedEnv dataEnv{"XDG_DATA_HOME", home.Path() + "/.local/share"};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", home.Path() + "/.config"};
    // The session's single-instance channel lives here, so no test meets
    // another test's window, nor the user's.
    ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", home.Path()};
    ScriptedDialogs dialogs;
    ScriptedDesktop desktop;
    ErrorReport errors{dialogs, "Vevizarivoz"};

    // Writes one value into the settings key (root HKEY_CURRENT_USER).
    void Store(const std::string& name, RegValue value)
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey("Software\\Harrowmede\\dovizovi", true));
        registry.WriteValue(name, value);
    }
protected:
    std::optional<RegValue> Stored(const std::string& name)
    {
        TRegistry registry;
        registry.OpenKey("Software\\Harrowmede\\dovizovi", true);
        return registry.ReadValue(name);
    }
};

// Both windows, built the way the program entry builds them.
struct Windows {
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;

    Windows(Dialogs& dialogs, Desktop& desktop, ErrorReport& errors, const std::string& paramStr1 = {})
    {
        form1 = std::make_unique<TForm1>(dialogs, desktop, errors, paramStr1);
        form2 = std::make_unique<TForm2>(errors, [engine = &form1->Engine()] { return engine->Wiping; },
                                         form1->InstallDir(), form1.get());
        form2->installVerbs = [](const std::string&) { return std::vector<std::string>{}; };
        form2->removeVerbs = [] { return std::vector<std::string>{}; };
        form1->SetSettingsDialog(form2.get());
        // Entries live on whatever drive this machine has; only the tests of
        // the storage warning say where they are.
        form1->SetStorageInfo(
            StorageInfo("/nonexistent", [](int) { return std::optional<StorageFacts>(); }));
    }

    // Runs the event loop until the deferred start-up has happened.
    void FinishStartup()
    {
        while (form1->Timer1->isActive())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
};

} // namespace vz::test
