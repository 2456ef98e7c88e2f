/*
 * Checks how text is cut into sentences and words, and the helpers that build on those cuts.
 * Splitting depends on the language, because the same mark can end a sentence in one and not in
 * another. Joining has to undo a split, which is tested by sending text through both. The last two
 * tests cover writers that take a word from a buffer, append it to the output and leave the buffer
 * empty for the next one.
 */
#include "text/sentences.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {
namespace sentences_test {

using Texts = std::vector<std::string>;

TEST(SplitSentences, EndsAfterAMarkWhereIcuEndsASentence) {
  struct Case {
    std::string_view in;
    Texts out;
  };
  // After a mark and white space, the next word decides: a capital opens a sentence and a
  // lower-case letter does not. In "approx. 5 dollars" the number is passed over and "dollars"
  // keeps the sentence going. White space around a sentence is cut off, but a line break inside
  // one stays.
  for (const auto& c : std::to_array<Case>({
           {"", {}},
           {" \n\t ", {}},
           {"  no mark here  ", {"no mark here"}},
           {"It works. Then stop.", {"It works.", "Then stop."}},
           {"It works. then stop.", {"It works. then stop."}},
           {"It works.  Then stop.", {"It works.", "Then stop."}},
           // A lower-case word after ". " and any numbers goes on the sentence.
           {"It costs approx. 5 dollars. Then 3 plans",
            {"It costs approx. 5 dollars.", "Then 3 plans"}},
           {"Wait! 'Yes'", {"Wait!", "'Yes'"}},
           {"Done.\nNext", {"Done.", "Next"}},
           {"Ends here. ", {"Ends here."}},
           // Abbreviations ICU's English list lacks end sentences before a capital.
           {"e.g. The end", {"e.g.", "The end"}},
           {"Dr. Smith agrees.", {"Dr.", "Smith agrees."}},
           {"see e.g. the end", {"see e.g. the end"}},
           // Closing brackets and quotes stay with the mark before them.
           {"Call it (done.) Then go.", {"Call it (done.)", "Then go."}},
           {"He said \"Done.\" Next.", {"He said \"Done.\"", "Next."}},
           {"Wait... Go", {"Wait...", "Go"}},
           {"...", {"..."}},
           {"Really?! No", {"Really?!", "No"}},
           {"Hi. \u201CQuote\u201D here. \u00BFQué? \u00A1Sí!",
            {"Hi.", "\u201CQuote\u201D here.", "\u00BFQué?", "\u00A1Sí!"}},
           {"It works.\u00A0Then stop.", {"It works.", "Then stop."}},  // no-break space
           {"Größe. Élan? ²nd", {"Größe.", "Élan?", "²nd"}},
           // A line break alone, or a mark without white space after it, ends nothing.
           {"Line one\nLine two", {"Line one\nLine two"}},
           {"v1.2 is out.Then", {"v1.2 is out.Then"}},
           {"Yes?No", {"Yes?No"}},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(split_sentences(c.in, Language::english()), c.out);
  }
}

TEST(SplitSentences, FullWidthMarksEndWithoutASpace) {
  struct Case {
    std::string_view in;
    Texts out;
  };
  // A full-width mark ends the sentence with no space after it. A run of marks ends it once, and a
  // closing bracket right behind the mark still belongs to it, so 「速い！」 stays in one piece. A
  // space after the mark is dropped.
  for (const auto& c : std::to_array<Case>({
           {"速い。簡単だ！本当？", {"速い。", "簡単だ！", "本当？"}},
           {"「速い！」と彼は言った。次。", {"「速い！」", "と彼は言った。", "次。"}},
           {"本当！？次", {"本当！？", "次"}},
           // An opening bracket after the mark opens the next sentence.
           {"無料です。「はい。」次", {"無料です。", "「はい。」", "次"}},
           {"导出很快。导出很简单。", {"导出很快。", "导出很简单。"}},
           {"Fast。 Next", {"Fast。", "Next"}},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(split_sentences(c.in, Language("ja")), c.out);
  }
}

TEST(SplitSentences, EveryScriptEndsItsSentences) {
  struct Case {
    std::string_view language, in;
    Texts out;
  };
  // Asking for a capital after ". " would never end a sentence in scripts that have no capitals,
  // so there a plain letter is enough. The ";" is a question mark under "el" but not under "en",
  // which is why each row names its language.
  for (const auto& c : std::to_array<Case>({
           // A letter of a script without case opens a sentence after ". ".
           {"ja",
            "Acme Studio を開きます. 次に保存します.",
            {"Acme Studio を開きます.", "次に保存します."}},
           {"zh", "导出很快. 导出很简单.", {"导出很快.", "导出很简单."}},
           {"th", "แอปนี้เร็ว. ใช้ง่าย", {"แอปนี้เร็ว.", "ใช้ง่าย"}},
           {"ko", "앱이 빠릅니다. 사용이 쉽습니다.", {"앱이 빠릅니다.", "사용이 쉽습니다."}},
           {"ar", "التطبيق سريع. هل هو مجاني؟ نعم.", {"التطبيق سريع.", "هل هو مجاني؟", "نعم."}},
           {"he", "האפליקציה מהירה. היא חינמית?", {"האפליקציה מהירה.", "היא חינמית?"}},
           {"hi", "यह ऐप तेज़ है। क्या यह मुफ़्त है? हाँ।", {"यह ऐप तेज़ है।", "क्या यह मुफ़्त है?", "हाँ।"}},
           {"el", "Είναι δωρεάν; Ναι.", {"Είναι δωρεάν;", "Ναι."}},
           // Elsewhere ";" asks nothing, and a lower-case letter still opens nothing.
           {"en", "One; Two", {"One; Two"}},
           {"en", "Is it free\u2049 Yes", {"Is it free\u2049", "Yes"}},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(split_sentences(c.in, Language(c.language)), c.out);
  }
}

// Outside English a dot after an abbreviation or an ordinal number of the
// language ends no sentence, so no filter is left with "Das Abo kostet ca.".
TEST(SplitSentences, AbbreviationsAndOrdinalsOfTheLanguageEndNothing) {
  struct Case {
    std::string_view language, in;
    Texts out;
  };
  // Several rows turn on a number before a dot. In German "2.", "3." and "150." read as ordinals
  // and go on even before a capital, while "2019." ends its sentence. An abbreviation may also
  // open a sentence, as "Ca. Zehn" does, or be written with a space inside, as in "z. B." and "t.
  // ex.".
  for (const auto& c : std::to_array<Case>({
           {"de",
            "Das Abo kostet ca. 10 Euro im Monat. Es lohnt sich.",
            {"Das Abo kostet ca. 10 Euro im Monat.", "Es lohnt sich."}},
           {"de",
            "Am 3. Mai erscheint Nr. 5 mit z. B. Export. Ca. Zehn Nutzer warten.",
            {"Am 3. Mai erscheint Nr. 5 mit z. B. Export.", "Ca. Zehn Nutzer warten."}},
           {"de",
            "Sie kam 2019. Dann kam der 2. Teil.",
            {"Sie kam 2019.", "Dann kam der 2. Teil."}},
           {"de",
            "Die Stadt lädt zum 150. Jubiläum ein. Alle kommen.",
            {"Die Stadt lädt zum 150. Jubiläum ein.", "Alle kommen."}},
           // Everyday words that ICU's own list holds, or ends like ("r."), end sentences.
           {"de",
            "Das ist klar. Dann kommt der Test. Die App ist schnell.",
            {"Das ist klar.", "Dann kommt der Test.", "Die App ist schnell."}},
           {"da",
            "Den understøtter bl.a. Google Drive. Prisen er ca. 50 Euro.",
            {"Den understøtter bl.a. Google Drive.", "Prisen er ca. 50 Euro."}},
           {"cs",
            "Podporuje např. Google Drive. Stojí cca. 100 Kč měsíčně.",
            {"Podporuje např. Google Drive.", "Stojí cca. 100 Kč měsíčně."}},
           {"sv",
            "Den stöder t. ex. Dropbox. Det är bra.",
            {"Den stöder t. ex. Dropbox.", "Det är bra."}},
           // An abbreviation that also ends a sentence ("etc.") lets the next one open.
           {"ru",
            "Есть экспорт, импорт и т.д. Цена низкая.",
            {"Есть экспорт, импорт и т.д.", "Цена низкая."}},
           {"th",
            "เปิดตัวเมื่อ พ.ศ. 2567 ราคาถูก ใช้ได้ไหม?  ใช่ครับ",
            {"เปิดตัวเมื่อ พ.ศ. 2567 ราคาถูก ใช้ได้ไหม?", "ใช่ครับ"}},
           // English writes no ordinal dots: a number ends its sentence.
           {"en", "It rose to 5. Then it fell.", {"It rose to 5.", "Then it fell."}},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(split_sentences(c.in, Language(c.language)), c.out);
  }
}

// A quote's side is its place: right after the mark it closes, whichever
// way the language turns it; set off by a space it closes only before a
// space or the end.
TEST(SplitSentences, QuotesCloseWhereTheyStand) {
  struct Case {
    std::string_view language, in;
    Texts out;
  };
  // The character alone does not tell the side: “ closes a German quote but opens an English one,
  // and Swedish uses ” for both. In „Das passt.“ it stands right after the dot, so it closes. In
  // "det. ”Ja”" it follows a space and touches the next word, so it opens. The French » has a
  // space before it and still closes, because a space or the end follows.
  for (const auto& c : std::to_array<Case>({
           {"de",
            "Sie sagte: „Das passt.“ Dann ging sie.",
            {"Sie sagte: „Das passt.“", "Dann ging sie."}},
           {"cs", "Řekla: „To sedí.“ Pak odešla.", {"Řekla: „To sedí.“", "Pak odešla."}},
           {"de", "Er sagte: »Gut.« Dann ging er.", {"Er sagte: »Gut.«", "Dann ging er."}},
           {"da",
            "Hun sagde: »Det passer.« Så gik hun.",
            {"Hun sagde: »Det passer.«", "Så gik hun."}},
           {"fr",
            "Il a dit : « C'est bon. » Puis il est parti.",
            {"Il a dit : « C'est bon. »", "Puis il est parti."}},
           {"fr", "« Enfin ! » Puis rien.", {"« Enfin ! »", "Puis rien."}},
           {"fr", "C'est bon. »", {"C'est bon. »"}},
           // An opening quote after the space opens the next sentence.
           {"fr", "Il part. « Bon », dit-il.", {"Il part.", "« Bon », dit-il."}},
           {"de", "Er sagte es. »Neu« ist gut.", {"Er sagte es.", "»Neu« ist gut."}},
           {"sv", "Han sa det. ”Ja”, sa hon.", {"Han sa det.", "”Ja”, sa hon."}},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(split_sentences(c.in, Language(c.language)), c.out);
  }
}

// English takes ICU's CLDR suppressions: titles and months go on.
TEST(SplitSentences, EnglishAbbreviationsOfIcusListGoOn) {
  // These abbreviations hold even before a capital, as in "Mrs. Lee", unlike "Dr. Smith" in the
  // first table. "Feb. 3 at" goes on as well, while "noon. Then" ends as usual.
  EXPECT_EQ(split_sentences("Mrs. Lee met Mr. Jones on Feb. 3 at noon. Then she left.",
                            Language::english()),
            (Texts{"Mrs. Lee met Mr. Jones on Feb. 3 at noon.", "Then she left."}));
  // Here the lower-case word after "e.g." keeps the sentence together. Before a capital it would
  // end, as the first table shows.
  EXPECT_EQ(split_sentences("Bring a tool, e.g. the small one. It helps.", Language::english()),
            (Texts{"Bring a tool, e.g. the small one.", "It helps."}));
}

TEST(EndsWithQuestionMark, TheMarksOfEveryScript) {
  // The call takes no language, so a ";" has to be judged by the text itself: it asks after Greek
  // words but not after "One".
  for (std::string_view asks : {"Is it free?", "無料ですか？", "هل هو مجاني؟", "Είναι δωρεάν;",
                                "Είναι δωρεάν\u037E", "Really\u203D"}) {
    SCOPED_TRACE(asks);
    EXPECT_TRUE(ends_with_question_mark(asks));
  }
  // The very last character counts. A question inside brackets ends with the bracket, and "?!"
  // ends with "!", so neither passes.
  for (std::string_view states : {"", "It is free.", "(is it?)", "One;", "無料です。", "?!"}) {
    SCOPED_TRACE(states);
    EXPECT_FALSE(ends_with_question_mark(states));
  }
}

TEST(JoinSentences, NoSpaceAfterAFullWidthMark) {
  // The last text mixes both kinds of mark: no space after 。 but one after the plain dot. The
  // round trip works because the gaps in these texts are single spaces, and a wider gap would come
  // back as one space.
  for (std::string_view text : {"速い。簡単だ！「本当？」次です。", "It works. Then stop.",
                                "导出很快。Acme Studio is fast. 很好。"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(join_sentences(split_sentences(text, Language::english())), text);
  }
  EXPECT_EQ(join_sentences({"One.", "Two."}), "One. Two.");
  EXPECT_EQ(join_sentences({}), "");
}

TEST(Words, ScriptsWithoutSpacesAreCutIntoWords) {
  // With no spaces to go by, the cuts fall at word boundaries inside the run, and punctuation is
  // left out. The expected pieces rest on how the text is segmented, so they may change if that
  // does.
  EXPECT_EQ(collect_words("これは、ペンです。Acme"), (Texts{"これ", "は", "ペン", "です", "Acme"}));
  EXPECT_EQ(collect_words("这个编辑器很快"), (Texts{"这个", "编辑", "器", "很快"}));
  EXPECT_EQ(alnum_word_count("โปรแกรมนี้เร็วมาก"), 4u);
}

TEST(Words, CombiningMarksStayInTheirWord) {
  // The accent is a separate code point after its letter. It must not split the word, and the word
  // comes back with the same two code points, not joined into one.
  EXPECT_EQ(collect_words("cafe\u0301 au lait"), (Texts{"cafe\u0301", "au", "lait"}));
  EXPECT_EQ(collect_words("Zoe\u0308, Ba\u0308r"), (Texts{"Zoe\u0308", "Ba\u0308r"}));
  // Both spellings fold to the same lower-case word, so the set holds a single entry.
  EXPECT_EQ(word_set("cafe\u0301 CAFE\u0301"), WordSet{"cafe\u0301"});
}

TEST(Words, AlphanumericRunsSetsAndCounts) {
  // Apostrophes, hyphens and dots split words, so "3.5" gives two. Case is kept here, while the
  // set further down lowers it.
  EXPECT_EQ(collect_words("don't B2B-ready 3.5"), (Texts{"don", "t", "B2B", "ready", "3", "5"}));
  EXPECT_EQ(collect_words("--"), Texts{});
  // Superscripts and fractions count as word characters, and a zero-width space separates words
  // even though it cannot be seen.
  EXPECT_EQ(collect_words("x² ½ cup\u200Bmug"), (Texts{"x²", "½", "cup", "mug"}));
  EXPECT_EQ(alnum_word_count("Hello, World!"), 2u);
  EXPECT_EQ(alnum_word_count(""), 0u);
  // Words of two letters are left out of the set, and "the" with three is in. The length has to be
  // counted in characters, not bytes, for accented words to be treated alike.
  EXPECT_EQ(word_set("An ox is in the barn"), (WordSet{"the", "barn"}));
  EXPECT_EQ(word_set("ÉTÉ Été été"), (WordSet{"été"}));
  // Runs of white space shrink to one space and both ends are trimmed. The no-break space and the
  // wide U+3000 space count as white space too.
  EXPECT_EQ(squash_spaces_lower("\t A \n\n B  C\u00A0 "), "a b c");
  EXPECT_EQ(squash_spaces_lower(" \u3000 "), "");
}

TEST(WordSetOverlap, ShareOfTheUnion) {
  struct Case {
    std::string_view a, b;
    bool overlap;
  };
  // The share is the words in both texts divided by the words in either. 3 of 5 is enough and 2 of
  // 4 is not, so exactly half falls short. Two texts with no word long enough for the set do not
  // overlap, even when they are equal, which also avoids dividing by zero.
  for (const auto& c : std::to_array<Case>({
           {"alpha beta gamma delta", "alpha beta gamma epsilon", true},  // 3 of 5
           {"alpha beta gamma", "alpha beta delta", false},               // 2 of 4
           {"an ox is in", "an ox is in", false},                         // empty union
           {"Same words here", "same WORDS here", true},
           {"", "", false},
       })) {
    SCOPED_TRACE(::testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(word_set_overlap(c.a, c.b), c.overlap);
  }
}

TEST(WriteCasedWord, CapitalisesFirstWordAndListedAcronyms) {
  std::string out;
  bool flag = true;
  std::string buffer;
  // The flag says that the next word opens a sentence. An empty buffer must not use it up, or the
  // first real word would lose its capital.
  write_cased_word(buffer, out, flag);  // empty buffer: nothing, flag kept
  EXPECT_TRUE(flag);
  // The flag is still set for "crm" and cleared from then on, so "and" stays lower case. "html" is
  // a listed acronym and goes to capitals, but "Html" and "Seo" already have a capital and are
  // left as written.
  for (std::string_view w : {"crm", "and", "html", "Html", "Seo", "b2b"}) {
    buffer = w;
    write_cased_word(buffer, out, flag);
    EXPECT_TRUE(buffer.empty());
    EXPECT_FALSE(flag);
    out += ' ';
  }
  EXPECT_EQ(out, "CRM and HTML Html Seo B2B ");

  struct Case {
    std::string_view word, out;
  };
  // Each row starts with the flag set. The capital of "ß" is the two letters "SS", so the word can
  // grow, and "É" takes more than one byte. A word that starts with a digit stays as it is.
  for (const auto& c :
       std::to_array<Case>({{"ßx", "SSx"}, {"élan", "Élan"}, {"seo", "SEO"}, {"42nd", "42nd"}})) {
    std::string o;
    std::string b(c.word);
    bool f = true;
    write_cased_word(b, o, f);
    EXPECT_EQ(o, c.out);
  }
}

TEST(RespellNearMissWord, TakesTermOfSameShape) {
  // "kubernetas" differs from the term in one position and would be respelled if this set did not
  // hold it.
  const WordSet known{"kubernetas"};
  const WordSet none;
  const std::vector<std::string> terms{"Kubectl", "Kubernetes"};
  struct Case {
    std::string_view word, out;
  };
  // A near miss has the length of a term and its first five letters, with few other positions that
  // differ. "kubernetis" differs in one, e against i, and is taken; "kubernxxxx" differs in four
  // and is not. Case is ignored when comparing. A word starting in lower case gets the term in
  // lower case, and the others get the term's own spelling, even a word all in capitals.
  for (const auto& c : std::to_array<Case>({
           {"kubernetis", "kubernetes"},
           {"Kubernetis", "Kubernetes"},
           {"KUBERNETIS", "Kubernetes"},
           {"kubern", "kubern"},          // under seven characters
           {"kuberntes", "kuberntes"},    // other length
           {"kubernetas", "kubernetas"},  // a known word
           {"kubxrnetis", "kubxrnetis"},  // first five differ
           {"kubernxxxx", "kubernxxxx"},  // four positions differ
           {"Kubernetes", "Kubernetes"},  // no difference is no near miss
       })) {
    SCOPED_TRACE(c.word);
    std::string buffer(c.word);
    std::string out;
    respell_near_miss_word(buffer, out, known, none, terms);
    EXPECT_EQ(out, c.out);
    // The buffer is emptied whether or not the word was changed, so the caller can start the next
    // word straight away.
    EXPECT_TRUE(buffer.empty());
  }
}

}  // namespace sentences_test
}  // namespace quillory::text
