// The real identifier (CLD2) on a few sentences in the scripts and codes
// that matter: CLD2's own code for Hebrew, Chinese's script subtag, texts
// without spaces, Slovak beside Czech, and what it cannot tell.
#include "text/language_identifier.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillory::text {
namespace {

// The expected codes are the ones the rest of the program sees, so they must already be converted:
// "he" for Hebrew, and "zh-Hant" with its script for the Chinese text in traditional characters.
TEST(Cld2Identifier, NamesTheMainLanguageInCurrentCodes) {
  struct Case {
    std::string text;
    std::string main;
  };
  const Case cases[] = {
      {"Narzędzie pozwala zapisać projekt w chmurze i udostępnić go całemu zespołowi. Cena "
       "wynosi dwanaście złotych miesięcznie.",
       "pl"},
      {"The tool saves the project to the cloud and shares it with the whole team. It costs "
       "twelve dollars a month.",
       "en"},
      {"Công cụ này lưu dự án lên đám mây và chia sẻ nó với cả nhóm của bạn. Giá là mười hai "
       "đô la mỗi tháng.",
       "vi"},
      {"הכלי שומר את הפרויקט בענן ומשתף אותו עם כל הצוות שלך. המחיר הוא שנים עשר דולר בחודש.",
       "he"},
      {"このツールはプロジェクトをクラウドに保存し、チーム全員と共有します。料金は月額十二ドルです"
       "。",
       "ja"},
      {"本工具可以把項目保存到雲端，並且與團隊成員共享。價格是每月十二美元，適合小型團隊使用。",
       "zh-Hant"},
      {"Nástroj uloží projekt do cloudu a zdieľa ho s celým tímom. Stojí dvanásť eur mesačne a "
       "prvé dva týždne sú zadarmo.",
       "sk"},
      {"Verktøyet lagrer prosjektet i skyen og deler det med hele teamet ditt. Det koster tolv "
       "kroner i måneden.",
       "no"},
  };
  const Cld2Identifier identifier;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main);
    const IdentifiedLanguages found = identifier.identify(c.text);
    EXPECT_TRUE(found.reliable);
    // An ASSERT, since the next lines read shares[0].
    ASSERT_FALSE(found.shares.empty());
    // The main language has to come first in the list.
    EXPECT_EQ(found.shares[0].code, c.main);
    // Leaves room for a small share of other languages, since a short text may be split among
    // related ones.
    EXPECT_GT(found.shares[0].percent, 80);
  }
}

TEST(Cld2Identifier, TellsNothingOfWhatItCannotRead) {
  const Cld2Identifier identifier;
  // The second text is not valid UTF-8: the byte C3 announces a two-byte character, but 28 is a
  // plain "(" and cannot continue it. The third has no letters at all.
  for (const std::string& text : {std::string(), std::string("Pinbox \xC3\x28 Pro plan"),
                                  std::string("12 345 678 + 90 = ?")}) {
    SCOPED_TRACE(text);
    const IdentifiedLanguages found = identifier.identify(text);
    // Only the flag is checked, so these cases promise nothing about the contents of shares.
    EXPECT_FALSE(found.reliable);
  }
}

}  // namespace
}  // namespace quillory::text
