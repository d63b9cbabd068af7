// The window's Reset reads "Option" again with the rest of the file: the options dialog
// then shows the values in force.
#include <gtest/gtest.h>

#include "console/main_window.h"
#include "console/menu_commands.h"
#include "console/options_dialog.h"
#include "console_rig.h"
#include "dialog_controls.h"
#include "platform/profile.h"

TEST(WindowReset, TheOptionsDialogShowsTheOptionsTheResetRead) {
    ConsoleRig rig("[Option]\r\nLineLimit=3\r\nTalkLogD=1\r\n");
    rig.OpenWindow();
    rig.Choose(command::kStart);
    ASSERT_TRUE(ProfileWriteText(rig.iniPath, "Option", {{"LineLimit", "42"}, {"TalkLogD", "0"}}));
    rig.Choose(command::kReset);
    DeliverQueued();
    OptionsDialog dialog(rig.core->settings);
    EXPECT_EQ(Edit(dialog, control::kLineLimit)->text(), "42");
    EXPECT_FALSE(Box(dialog, control::kTalkScreen)->isChecked());
    EXPECT_TRUE(Box(dialog, control::kSystemScreen)->isChecked());
}
