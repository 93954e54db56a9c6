/*
 * Parses form descriptions from text and checks the resulting tree of objects, properties and
 * children, then feeds in malformed descriptions and checks the whole error message. The text goes
 * in as UTF-8 and string values come out in code page 949, so both tests also cover that
 * conversion and its failures.
 */
#include "classlib/FormReader.h"

#include <gtest/gtest.h>

using classlib::EReadError;
using classlib::ParseFormDescription;
using classlib::TPropertyValue;

namespace {

// Descriptions are UTF-8, while the program's own literals are code page 949.
std::string_view Utf8(const char8_t* text) {
    // Only the pointer type changes, not the bytes. The view ends at the first nul and refers to
    // the literal itself.
    return reinterpret_cast<const char*>(text);
}

TEST(FormReader, ReadsObjectsAndEveryKindOfValue) {
    // Begins with a byte order mark and uses CRLF line ends; neither may disturb the names or the
    // line count.
    const auto root = ParseFormDescription(Utf8(u8"\uFEFFobject frmMain: TfrmMain\r\n"
                                                u8"  Left = -456\r\n"
                                                u8"  BorderIcons = [biSystemMenu, biMinimize]\r\n"
                                                u8"  Font.Style = []\r\n"
                                                u8"  OnShow = FormShow\r\n"
                                                u8"  object Label1: TLabel\r\n"
                                                u8"    Caption = 'It''s 굴림'\r\n"
                                                u8"  end\r\n"
                                                u8"end\r\n"));
    EXPECT_EQ(root.name, "frmMain");
    EXPECT_EQ(root.className, "TfrmMain");
    // The label's Caption belongs to the child, so the form itself keeps four properties.
    ASSERT_EQ(root.properties.size(), 4u);

    EXPECT_EQ(root.properties[0].first, "Left");
    EXPECT_EQ(root.properties[0].second.kind, TPropertyValue::Kind::Integer);
    EXPECT_EQ(root.properties[0].second.integer, -456);
    // Lines count from 1, and the object header is the first.
    EXPECT_EQ(root.properties[0].second.line, 2);

    EXPECT_EQ(root.properties[1].second.kind, TPropertyValue::Kind::Set);
    EXPECT_EQ(root.properties[1].second.set, (std::vector<std::string>{"biSystemMenu", "biMinimize"}));
    EXPECT_EQ(root.properties[2].first, "Font.Style");
    // Empty brackets are a valid set with no members, not a missing value.
    EXPECT_TRUE(root.properties[2].second.set.empty());
    EXPECT_EQ(root.properties[3].second.kind, TPropertyValue::Kind::Identifier);
    EXPECT_EQ(root.properties[3].second.text, "FormShow");

    ASSERT_EQ(root.children.size(), 1u);
    const auto& label = root.children[0];
    EXPECT_EQ(label.name, "Label1");
    EXPECT_EQ(label.line, 6);
    ASSERT_EQ(label.properties.size(), 1u);
    EXPECT_EQ(label.properties[0].second.kind, TPropertyValue::Kind::String);
    // UTF-8 in the description, code page 949 bytes (as every literal of ours) once read.
    EXPECT_EQ(label.properties[0].second.text, "It's 굴림");
    // "It's " takes 5 bytes and the two syllables 2 each, giving 9; left in UTF-8 they would take
    // 3 each, giving 11. The doubled quote in the description counts as one character.
    EXPECT_EQ(label.properties[0].second.text.size(), 9u);
}

TEST(FormReader, MalformedTextFailsWithItsLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"object A: TA\n  Left = 1\n", "Line 3: 'end' missing for A"},
        {"object A: TA\n  Caption = 'open\nend\n", "Line 2: a string is not closed"},
        {"object A: TA\n  Left 1\nend\n", "Line 2: '=' expected"},
        {"object A: TA\n  Left = 1 Top = 2\nend\n", "Line 2: unexpected 'T'"},
        {"object A: TA\n  Left = 12px\nend\n", "Line 2: a number runs into a name"},
        {"object A: TA\n  Left =\nend\n", "Line 2: a value is missing"},
        {"object A: TA\n  object B TB\n  end\nend\n", "Line 2: ':' expected"},
        {"object A: TA\nend\nend\n", "Line 3: text after the last end"},
        {"thing A: TA\nend\n", "Line 1: 'object' expected"},
        {"object A: TA\n  Caption = '\xFF'\nend\n", "Line 2: a string is not UTF-8"},
        // A character that code page 949 lacks would turn into '?' on screen.
        {"object A: TA\n  Caption = '\xF0\x9F\x98\x80'\nend\n",
         "Line 2: a string has characters outside code page 949"},
    };
    for (const auto& c : cases) {
        try {
            ParseFormDescription(c.text);
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const EReadError& error) {
            // Compares the whole message, so a wrong line number fails as surely as wrong wording.
            EXPECT_EQ(std::string(error.what()), c.error) << c.text;
        }
    }
}

} // namespace
