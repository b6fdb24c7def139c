// The interface description text: its lexical rules and composition, checked
// rule by rule rather than against a stored copy.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "brelif/brelif.hpp"

namespace {

// Splits at line feeds only. A final newline adds no empty last element, while a blank line inside
// the text stays as an empty string: "a\n\nb\n" gives "a", "", "b". LexicalRules depends on this
// to find blank lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(DescriptionText, AllFourServicesReturnTheSameIndependentText)
{
    const std::string a = brelif::PsCmds::serviceDescription();
    EXPECT_EQ(a, brelif::AsyncPsCmds::serviceDescription());
    EXPECT_EQ(a, brelif::SaCmds::serviceDescription());
    EXPECT_EQ(a, brelif::AsyncSaCmds::serviceDescription());

    std::string b = brelif::PsCmds::serviceDescription();
    b[0] = 'X';
    EXPECT_NE(a, b);
    EXPECT_EQ(a, brelif::PsCmds::serviceDescription());
}

TEST(DescriptionText, LexicalRules)
{
    const std::string text = brelif::PsCmds::serviceDescription();
    // An assertion that ends the test, because back() below and front() on the split lines are
    // undefined for an empty text.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // The loop variable is unsigned so that bytes from 128 up compare as large values; as plain
    // char they could be negative and pass.
    for (unsigned char c : text) ASSERT_LT(c, 128u);

    const auto ls = lines(text);
    EXPECT_EQ(ls.front(), R"(<?xml version="1.0" encoding="UTF-8"?>)");

    // Every line is exactly one start tag, one end tag or one comment.
    const std::regex start(R"re(<([A-Za-z]+)((?: [A-Za-z]+="[^"]*")*)>)re");
    const std::regex end(R"re(</([A-Za-z]+)>)re");
    // Allows one or two spaces before the closing mark but no more, since the captured content has
    // to end in a non-space. The second alternative admits a comment of a single character.
    const std::regex comment(R"re(<!-- (\S.*\S|\S) ? -->)re");
    // Stack of the elements still open: a start tag pushes its name, an end tag must name the top
    // one and pops it.
    std::vector<std::string> open;
    std::smatch m;
    // Starts at the second line, because the XML declaration matches none of the three patterns.
    // The messages add 1 to the index to give line numbers counted from 1.
    for (std::size_t i = 1; i < ls.size(); ++i) {
        const std::string& l = ls[i];
        ASSERT_FALSE(l.empty()) << "blank line " << i + 1;
        ASSERT_NE(l.front(), ' ') << "line " << i + 1;
        ASSERT_NE(l.back(), ' ') << "line " << i + 1;
        if (std::regex_match(l, m, start)) {
            open.push_back(m[1]);
        } else if (std::regex_match(l, m, end)) {
            // Must come before back(), which is undefined on an empty vector; it catches an end
            // tag with nothing open.
            ASSERT_FALSE(open.empty()) << "line " << i + 1;
            ASSERT_EQ(open.back(), m[1]) << "line " << i + 1;
            open.pop_back();
        } else {
            ASSERT_TRUE(std::regex_match(l, comment)) << "line " << i + 1 << ": " << l;
        }
    }
    EXPECT_TRUE(open.empty());
}

TEST(DescriptionText, ElementAndCommentCounts)
{
    const std::string text = brelif::PsCmds::serviceDescription();
    std::map<std::string, int> counts;
    int comments = 0;
    // The name must be followed by a space or the closing bracket, so tags with and without
    // attributes both count. End tags and the XML declaration do not, as a slash or question mark
    // is no letter.
    const std::regex start(R"re(^<([A-Za-z]+)[ >])re");
    for (const auto& l : lines(text)) {
        std::smatch m;
        if (l.rfind("<!--", 0) == 0)
            ++comments;
        else if (std::regex_search(l, m, start))
            ++counts[m[1]];
    }
    // The whole map is compared, so an element name not listed here fails the test just as a wrong
    // number does.
    const std::map<std::string, int> expected = {{"types", 3},      {"include", 2}, {"package", 3},   {"enum", 2},
                                                 {"enumerator", 6}, {"struct", 24}, {"exception", 1}, {"member", 82},
                                                 {"interface", 3},  {"method", 26}, {"argument", 10}};
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(comments, 13);
}

TEST(DescriptionText, AttributeForms)
{
    const std::string text = brelif::PsCmds::serviceDescription();
    const std::vector<std::string> present = {
        R"x(<struct name="EmptyStrucure" trace="false">)x",
        "<!-- To create interface at least one structure has to exists -->",
        R"x(<argument name="mode" type="nonBasic" nonBasicTypeName="ActuationMode">)x",
        R"x(<argument name="set_points" type="nonBasic" nonBasicTypeName="::brelif::LegPositionSetPoints">)x",
        R"x(<member name="global_status" type="int32_t" arrayDimensions="(15)" key="false">)x",
        R"x(<member name="global_status" type="uint16_t" key="false">)x",
        R"x(<member name="actuators_movement_states" type="nonBasic" nonBasicTypeName="::vantif::MovementState" arrayDimensions="(15)" key="false">)x",
        R"x(<member name="common" type="nonBasic" nonBasicTypeName="CommonSvParameters" key="false">)x",
        R"x(<method name="SetGoal" returnType="void" throws="KivException">)x",
        R"x(<method name="InitLinearEncoders" returnType="string" throws="::kivif::KivException">)x",
        "5-bMoving)  -->\n",
        "<enumerator name=\"legpos\">\n</enumerator>\n",
        "</types>\n</include>\n<package name=\"brelif\">\n<!-- BREL KIV Interface -->\n",
    };
    for (const auto& p : present) EXPECT_NE(text.find(p), std::string::npos) << p;
    // The two closing lines are 11 and 9 characters with their newlines, which makes the 20. A
    // text shorter than that would make substr throw.
    EXPECT_EQ(text.substr(text.size() - 20), "</package>\n</types>\n");
}

}  // namespace
