/*
 * Checks the ToolKind lookups and the parsing of tool names. It covers folder names, raw values,
 * which kinds are apps, and the order of the enum.
 */
#include "core/base/ToolKind.h"

#include <gtest/gtest.h>

using namespace twinlantern;

TEST(ToolKind, TablesAndArguments) {
    EXPECT_STREQ(dataFolderName(ToolKind::claudeDesktop), "desktop");
    EXPECT_STREQ(rawValue(ToolKind::chatGPTApp), "chatgpt-app");
    EXPECT_TRUE(isApp(ToolKind::chatGPTApp));
    EXPECT_FALSE(isApp(ToolKind::codex));
    // toolKindFromArgument ignores case and accepts aliases, but not surrounding spaces.
    // toolKindFromRawValue matches case exactly.
    EXPECT_EQ(toolKindFromArgument("ClAuDe"), ToolKind::claudeCode);
    EXPECT_EQ(toolKindFromArgument("CODEX-APP"), ToolKind::chatGPTApp);
    EXPECT_EQ(toolKindFromArgument(" codex"), std::nullopt);
    EXPECT_EQ(toolKindFromRawValue("Codex"), std::nullopt);
    EXPECT_LT(ToolKind::claudeDesktop, ToolKind::chatGPTApp);
    EXPECT_LT(ToolKind::claudeCode, ToolKind::codex);
}
