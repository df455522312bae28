/*
 * Checks the reading of a form definition from text and the arithmetic that fits the form to a
 * screen and a font. ParseFormDefinition fills a FormDefinition or throws an Exception that names
 * the line at fault. FontHeightForScreen and ClientSizeForTextHeight work from the fields of such
 * a struct, and ScaleBy shows the rounding that their results follow. The tests share no state:
 * they parse a text of their own, fill a struct by hand or pass plain numbers.
 */
#include "FormDefinition.h"

#include <gtest/gtest.h>

#include "Exceptions.h"

namespace {

// A property the parser does not know is an error, so OldCreateOrder has to be accepted although
// no field is compared for it.
TEST(FormDefinition, ReadsEveryPropertyOfADialogForm) {
  const FormDefinition form = ParseFormDefinition(
      "object Form1: TForm1\r\n"
      "  Left = 0\r\n"
      "  Top = 4\r\n"
      "  BorderStyle = bsDialog\r\n"
      "  Caption = 'Vellacorde''s module'\r\n"
      "  ClientHeight = 62\r\n"
      "  ClientWidth = 287\r\n"
      "  Color = clBtnFace\r\n"
      "  Font.Charset = DEFAULT_CHARSET\r\n"
      "  Font.Color = clWindowText\r\n"
      "  Font.Height = -11\r\n"
      "  Font.Name = 'Tahoma'\r\n"
      "  Font.Style = [fsBold, fsItalic]\r\n"
      "  OldCreateOrder = False\r\n"
      "  OnShow = FormShow\r\n"
      "  PixelsPerInch = 96\r\n"
      "  TextHeight = 13\r\n"
      "end\r\n");
  EXPECT_EQ(form.name, "Form1");
  EXPECT_EQ(form.className, "TForm1");
  // Two quotes in the stored text stand for one.
  EXPECT_EQ(form.caption, u"Vellacorde's module");
  EXPECT_EQ(form.borderStyle, BorderStyle::Dialog);
  EXPECT_EQ(form.left, 0);
  EXPECT_EQ(form.top, 4);
  EXPECT_EQ(form.clientWidth, 287);
  EXPECT_EQ(form.clientHeight, 62);
  EXPECT_EQ(form.color, SystemColorBtnFace);
  EXPECT_EQ(form.font.charset, 1);
  EXPECT_EQ(form.font.color, SystemColorWindowText);
  // Windows takes a negative height as that of the characters without the leading above them, so
  // the sign has to survive both parsing and scaling.
  EXPECT_EQ(form.font.height, -11);
  EXPECT_EQ(form.font.name, u"Tahoma");
  EXPECT_TRUE(form.font.bold && form.font.italic);
  EXPECT_FALSE(form.font.underline || form.font.strikeOut);
  EXPECT_EQ(form.onShow, "FormShow");
  EXPECT_EQ(form.pixelsPerInch, 96);
  EXPECT_EQ(form.textHeight, 13);
}

TEST(FormDefinition, LeavesWhatIsNotStoredAtItsDefault) {
  // Lines may end in a bare line feed, and the last one needs no line end.
  const FormDefinition form = ParseFormDefinition("object Form2: TForm2\nend");
  EXPECT_EQ(form.borderStyle, BorderStyle::Sizeable);
  EXPECT_EQ(form.onShow, "");
  // Zero means that no text height was stored, and the client size is then left unscaled.
  EXPECT_EQ(form.textHeight, 0);
  EXPECT_FALSE(form.font.bold);
}

struct BadDefinition {
  const char* name;
  const char* text;
  // The whole message, line number included, so a change of wording breaks the row.
  const char* message;
};

void PrintTo(const BadDefinition& row, std::ostream* out) { *out << row.name; }

class BadDefinitionTest : public testing::TestWithParam<BadDefinition> {};

TEST_P(BadDefinitionTest, IsRefusedNamingTheLine) {
  try {
    ParseFormDefinition(GetParam().text);
    FAIL() << "accepted";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), GetParam().message);
  }
}

// Lines count from 1, and an empty text gives 0 because no line was read. A missing end is
// reported at the last line read, 2 in that row. PixelsPerInch must be above 0 because the font
// height is scaled by the screen's value over it.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, BadDefinitionTest,
    testing::Values(
        BadDefinition{"Empty", "", "Form definition, line 0: no \"object Name: TClass\" line"},
        BadDefinition{"NoClass", "object Form1\nend", "Form definition, line 1: expected \"object Name: TClass\""},
        BadDefinition{"NoEnd", "object Form1: TForm1\n  Left = 0\n", "Form definition, line 2: the closing \"end\" is missing"},
        BadDefinition{"UnknownProperty", "object Form1: TForm1\n  Width = 5\nend",
                      "Form definition, line 2: unknown property \"Width\""},
        BadDefinition{"UnknownValue", "object Form1: TForm1\n  BorderStyle = bsToolWindow\nend",
                      "Form definition, line 2: unknown value \"bsToolWindow\""},
        BadDefinition{"NotANumber", "object Form1: TForm1\n  ClientWidth = 28x\nend",
                      "Form definition, line 2: expected a number"},
        BadDefinition{"UnquotedText", "object Form1: TForm1\n  Caption = Form1\nend",
                      "Form definition, line 2: expected a 'quoted' text"},
        BadDefinition{"LoneQuote", "object Form1: TForm1\n  Caption = 'It's'\nend",
                      "Form definition, line 2: a quote inside a text is written ''"},
        BadDefinition{"ZeroPixelsPerInch", "object Form1: TForm1\n  PixelsPerInch = 0\nend",
                      "Form definition, line 2: expected a number above 0"},
        BadDefinition{"ChildControl", "object Form1: TForm1\n  object Button1: TButton\n  end\nend",
                      "Form definition, line 2: child controls are not supported"},
        BadDefinition{"TextAfterEnd", "object Form1: TForm1\nend\nend", "Form definition, line 3: text after the closing \"end\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormDefinition, ScalesLikeMulDivRoundingHalvesAwayFromZero) {
  // -11 * 144 / 96 is -16.5 and goes to -17. Rounding halves upwards would give -16, and a font
  // height would then differ in size from its positive twin.
  EXPECT_EQ(ScaleBy(-11, 144, 96), -17);
  EXPECT_EQ(ScaleBy(11, 144, 96), 17);
  EXPECT_EQ(ScaleBy(-11, 120, 96), -14);  // -13.75
  EXPECT_EQ(ScaleBy(287, 16, 13), 353);   // 353.2
  EXPECT_EQ(ScaleBy(62, 16, 13), 76);     // 76.3
}

// The font follows the screen; the client size follows the height of a "0" in that font.
TEST(FormDefinition, FitsTheLayoutToTheScreenAndTheFont) {
  // The font height and pixels per inch keep their defaults, which give -11 on a screen of 96.
  FormDefinition form;
  form.clientWidth = 287;
  form.clientHeight = 62;
  form.textHeight = 13;
  EXPECT_EQ(FontHeightForScreen(form, 96), -11);
  EXPECT_EQ(FontHeightForScreen(form, 144), -17);
  EXPECT_EQ(ClientSizeForTextHeight(form, 13), (ClientSize{287, 62}));
  // 287 * 20 / 13 is 441.5 and 62 * 20 / 13 is 95.4, each side rounded by itself.
  EXPECT_EQ(ClientSizeForTextHeight(form, 20), (ClientSize{442, 95}));
  // A smaller font shrinks the form: 264.9 becomes 265 and 57.2 becomes 57.
  EXPECT_EQ(ClientSizeForTextHeight(form, 12), (ClientSize{265, 57}));
  form.textHeight = 0;
  // With no stored text height there is nothing to divide by, so the size comes back as it was.
  EXPECT_EQ(ClientSizeForTextHeight(form, 20), (ClientSize{287, 62}));
}

}  // namespace
