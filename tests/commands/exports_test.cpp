/*
 * Runs the PDF, picture, Markdown and HTML export commands against a temporary app state and
 * checks the files, names and errors they give. The fixture queues one job and installs scripted
 * dialogs whose answers point into an output folder. A typical test writes picture files into the
 * job folder, calls store for the database document and then slug or article_file for
 * article.json, runs an export and reads the output folder back. The body comes from the stored
 * document, while the slug, description and keywords come from the file, so the exports with a
 * dialog need both and HTML needs the document alone.
 */
#include "commands/exports.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/articles.hpp"
#include "export/pdf/pdf_tools.hpp"
#include "jobs/queue.hpp"
#include "media/image.hpp"
#include "pipeline/common/proc.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app_state.hpp"
#include "support/zone_for_test.hpp"
#include "util/base64.hpp"

namespace quillory::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;
using testing::ZoneForTest;

// Written only to a file outside the job folder, so finding it in an export proves that the
// outside file was read.
constexpr std::string_view kSentinel = "SENTINEL-outside-the-job-folder";

// Gives real JPEG bytes, a plain grey 32 by 18 picture, for tests where the export has to decode
// or lay out the picture. Tests that merely compare copied files use short texts instead.
std::string small_jpeg() {
  media::Picture picture(32, 18, media::PixelFormat::rgb);
  for (auto& byte : picture.pixels()) byte = 120;
  return media::encode_jpeg(picture, 90).value();
}

// The src is a path relative to the job folder in ordinary use. It is passed on unchecked, so a
// test can also put an absolute or climbing path here.
json picture_node(std::string_view src) {
  return {{"type", "videoFrame"},
          {"attrs", {{"src", src}, {"alt", "A frame"}, {"caption", "Seen here"}}}};
}
json paragraph(std::string_view text) {
  // The outer braces after "content" make an array and the next pair makes its single text node;
  // dropping a level would change the JSON shape.
  return {{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", text}}}}};
}
// Puts a level 1 heading and one paragraph in front of the given nodes. document({}) is therefore
// an article with text but no pictures, which several tests rely on.
json document(std::vector<json> nodes) {
  json doc = {{"type", "doc"},
              {"content",
               {{{"type", "heading"},
                 {"attrs", {{"level", 1}}},
                 {"content", {{{"type", "text"}, {"text", "The title"}}}}},
                paragraph("Opening words.")}}};
  for (json& node : nodes) doc["content"].push_back(std::move(node));
  return doc;
}

// The test framework builds a new fixture for each test, so the job, the dialog record and the
// output folder start fresh every time.
class ExportCommandsTest : public ::testing::Test {
 protected:
  // The order matters: the job's folder can be asked for only once the queue has given the job its
  // id, and the dialog answers need out_.
  void SetUp() override {
    job_ = state().queue->enqueue_job({"https://host/v", {}})->id;
    job_dir_ = state().queue->job_dir(job_);
    // The handle shares this object with the fixture, so a test can change an answer later or read
    // what the commands asked for.
    app_.dialogs = dialogs_;
    out_ = t_->dir.path() / "out";
    fs::create_directories(out_);
    dialogs_->folder_answer = out_;
    // The save dialog answers with a full file path. A PDF therefore lands in chosen.pdf even when
    // the command proposes another name.
    dialogs_->save_answer = out_ / "chosen.pdf";
  }
  app::AppState& state() { return *t_->state; }

  // Takes raw text so that a test can store a document that is not valid JSON. A failed assertion
  // here leaves this helper but does not stop the calling test.
  void store(const std::string& doc_json, std::string_view title = "The title") {
    ASSERT_TRUE(
        db::store_generated_article(state().queue->db(), job_, title, "en", doc_json, 3, "p1"));
  }
  // dump() returns a std::string, so this call picks the text overload above and does not recurse.
  void store(const json& doc, std::string_view title = "The title") { store(doc.dump(), title); }
  // Writes a complete article file with empty sections, since the exported body is taken from the
  // database. The title here is separate from the one given to store, so a test that compares
  // titles passes the same text to both.
  void article_file(const json& seo, std::string_view title = "The title") {
    write_file(job_dir_ / "article.json", json{{"title", title},
                                               {"language", "en"},
                                               {"summary", ""},
                                               {"intro", ""},
                                               {"conclusion", ""},
                                               {"prompt_version", "p1"},
                                               {"sections", json::array()},
                                               {"seo", seo}}
                                              .dump());
  }
  // Rewrites the whole article.json, so SEO fields from an earlier article_file call are lost.
  // Calling it again within a test changes the names used by the next export.
  void slug(std::string_view slug) {
    article_file({{"meta_title", ""},
                  {"meta_description", ""},
                  {"slug", slug},
                  {"keywords", json::array()}});
  }
  // Every file below `folder`, relative, sorted.
  std::vector<std::string> files_under(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      // Directories are listed as well as files, so expected lists contain entries such as
      // "images" beside "images/notes/notes-01.jpg". The folder must exist, because the iterator
      // throws on a missing one.
      files.push_back(fs::relative(entry.path(), folder).string());
    }
    // Directory iteration has no fixed order; without the sort, comparing with a literal list
    // would depend on the file system.
    std::ranges::sort(files);
    return files;
  }

  // Members are destroyed in reverse order, so the state and its temporary folder outlive the
  // members declared after it.
  std::unique_ptr<testing::TestAppState> t_ = testing::make_test_app_state();
  std::shared_ptr<testing::ScriptedDialogs> dialogs_ = std::make_shared<testing::ScriptedDialogs>();
  app::AppHandle app_;
  std::string job_;
  fs::path job_dir_;
  fs::path out_;
};

// Moves one job through three states, each with its own refusal: no stored article, an article
// without its file, and both present but without pictures.
TEST_F(ExportCommandsTest, NoArticleFailsBeforeAnyDialog) {
  const auto none = AppError::not_found("This video has no article yet.");
  // A real job without an article, an id shaped like a path and an unknown id must all give the
  // same answer, so the error does not tell them apart.
  for (const std::string& id : {job_, std::string("../x"), std::string("nope")}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(export_pdf(app_, state(), id).error(), none);
    EXPECT_EQ(export_images(app_, state(), id).error(), none);
    EXPECT_EQ(export_markdown_files(app_, state(), id).error(), none);
    EXPECT_EQ(export_article_html(state(), id, false).error(), none);
  }

  store(document({}));
  const auto missing =
      AppError::not_found("The article file is missing. Generate the article again.");
  EXPECT_EQ(export_pdf(app_, state(), job_).error(), missing);
  EXPECT_EQ(export_images(app_, state(), job_).error(), missing);
  EXPECT_EQ(export_markdown_files(app_, state(), job_).error(), missing);
  // HTML export succeeds where the other three fail, because it can do without article.json.
  EXPECT_TRUE(export_article_html(state(), job_, false));

  slug("s");
  EXPECT_EQ(export_images(app_, state(), job_).error(),
            AppError::invalid_input("This article has no pictures to save."));
  // The count covers save and folder dialogs together. Zero shows that every refusal above came
  // before the user was asked for a place.
  EXPECT_EQ(dialogs_->calls(), 0);
}

TEST_F(ExportCommandsTest, UnreadableStoredDocumentOrFile) {
  // The explicit std::string selects the text overload. A bare literal could convert to json as
  // well, and a JSON string would be dumped with quotes and so be valid.
  store(std::string("{"));
  auto html = export_article_html(state(), job_, false);
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().kind(), AppError::Kind::internal);
  EXPECT_NE(html.error().message().find(" at line 1 column "), std::string::npos);

  // Replaces the broken document with a valid one, so the next failure can come only from the
  // truncated article.json.
  ASSERT_TRUE(db::store_generated_article(state().queue->db(), job_, "T", "en", document({}).dump(),
                                          0, "p"));
  write_file(job_dir_ / "article.json", R"({"title":)");
  auto pdf = export_pdf(app_, state(), job_);
  ASSERT_FALSE(pdf);
  EXPECT_EQ(pdf.error().kind(), AppError::Kind::internal);
  EXPECT_EQ(dialogs_->calls(), 0);
}

TEST_F(ExportCommandsTest, CancelledDialogsWriteNothing) {
  write_file(job_dir_ / "frames/a.jpg", small_jpeg());
  store(document({picture_node("frames/a.jpg")}));
  slug("s");
  // An empty answer stands for a dialog the user closed. Everything else the exports need is in
  // place, so nothing but the cancellation can stop them.
  dialogs_->save_answer.reset();
  dialogs_->folder_answer.reset();
  // Cancelling is a success that holds no path, not an error; value() would throw if the command
  // had returned an error.
  EXPECT_EQ(export_pdf(app_, state(), job_).value(), std::nullopt);
  EXPECT_EQ(export_images(app_, state(), job_).value(), std::nullopt);
  EXPECT_EQ(export_markdown_files(app_, state(), job_).value(), std::nullopt);
  // One save dialog for the PDF and two folder dialogs, for pictures and Markdown, make three.
  EXPECT_EQ(dialogs_->calls(), 3);
  EXPECT_TRUE(files_under(out_).empty());
}

TEST_F(ExportCommandsTest, ExportNamesFromTheSlug) {
  write_file(job_dir_ / "frames/a.jpg", small_jpeg());
  store(document({picture_node("frames/a.jpg")}));
  // pdf is the name proposed to the save dialog, while images and markdown are paths expected
  // below out_.
  struct Case {
    std::string_view slug;
    std::string pdf, images, markdown;
  };
  // The three exports treat one slug differently. The PDF proposal keeps it unchanged, so ".."
  // becomes "...pdf". Picture names also lose spaces and umlauts, and Markdown keeps those but
  // drops the colon and the "../" part. When nothing is left, as with ".." for pictures and
  // Markdown, the name falls back to "article".
  for (const auto& c : std::to_array<Case>({
           {"Top 10 Tips für Anfänger", "Top 10 Tips für Anfänger.pdf",
            "Top10TipsfrAnfnger-images/Top10TipsfrAnfnger-01.jpg", "Top 10 Tips für Anfänger.md"},
           {"", "article.pdf", "article-images/article-01.jpg", "article.md"},
           {"../notes", "../notes.pdf", "notes-images/notes-01.jpg", "notes.md"},
           {"a:b", "a:b.pdf", "ab-images/ab-01.jpg", "ab.md"},
           {"..", "...pdf", "article-images/article-01.jpg", "article.md"},
       })) {
    SCOPED_TRACE(c.slug);
    // Starting from an empty folder matters because the empty slug and ".." expect the same files;
    // leftovers from the earlier case would satisfy the later one.
    fs::remove_all(out_);
    fs::create_directories(out_);
    slug(c.slug);
    ASSERT_TRUE(export_pdf(app_, state(), job_));
    EXPECT_EQ(dialogs_->save_names.back(), c.pdf);
    // The command returns the folder it made, not a picture's path; for "a:b" that is ab-images
    // inside out_.
    EXPECT_EQ(export_images(app_, state(), job_).value(),
              (out_ / fs::path(c.images).parent_path()).string());
    EXPECT_TRUE(fs::exists(out_ / c.images));
    ASSERT_TRUE(export_markdown_files(app_, state(), job_));
    EXPECT_TRUE(fs::exists(out_ / c.markdown));
  }
  EXPECT_EQ(dialogs_->save_filters.back(), (std::vector<platform::FileFilter>{{"PDF", {"pdf"}}}));
}

// Each export's dialog opens in the user's Documents (Pictures for the
// pictures) folder, then in the folder that export last went to.
TEST_F(ExportCommandsTest, DialogsOpenInTheUsersFoldersThenWhereThatExportLastWent) {
  // A home with localised folder names shows that the start folders are read from user-dirs.dirs
  // and are not fixed English names.
  const fs::path home = t_->dir.path() / "home";
  for (const char* folder : {"Dokumente", "Bilder", ".config"})
    fs::create_directories(home / folder);
  write_file(home / ".config/user-dirs.dirs",
             "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  // The lookup knows HOME alone and reports other variables as unset, so the real environment
  // cannot leak in. It captures home by reference and must not be called after this test's body
  // ends.
  state().export_folders = std::make_shared<app::ExportFolders>(
      [&](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return home.string();
        return std::nullopt;
      });
  write_file(job_dir_ / "frames/a.jpg", small_jpeg());
  store(document({picture_node("frames/a.jpg")}));
  slug("s");
  // The PDF goes to a folder of its own, which makes its remembered place distinguishable from
  // out_, where the two folder exports go.
  const fs::path pdfs = out_ / "pdfs";
  fs::create_directories(pdfs);
  dialogs_->save_answer = pdfs / "chosen.pdf";
  ASSERT_TRUE(export_pdf(app_, state(), job_));
  ASSERT_TRUE(export_pdf(app_, state(), job_));
  ASSERT_TRUE(export_images(app_, state(), job_));
  ASSERT_TRUE(export_markdown_files(app_, state(), job_));
  ASSERT_TRUE(export_images(app_, state(), job_));
  // A cancelled dialog changes nothing; a folder that went is passed over.
  dialogs_->folder_answer.reset();
  ASSERT_TRUE(export_markdown_files(app_, state(), job_));
  fs::remove_all(pdfs);
  (void)export_pdf(app_, state(), job_);  // the scripted answer's folder is gone too
  // Seven dialogs in call order: the PDF opens in Dokumente, then in pdfs; pictures open in
  // Bilder; Markdown opens in Dokumente, unaffected by the PDF's choice; pictures and the
  // cancelled Markdown open in out_; and the PDF is back in Dokumente because pdfs was deleted.
  EXPECT_EQ(dialogs_->starts,
            (std::vector<fs::path>{home / "Dokumente", pdfs, home / "Bilder", home / "Dokumente",
                                   out_, out_, home / "Dokumente"}));
}

TEST_F(ExportCommandsTest, PictureFilesAreNumberedInReadingOrder) {
  std::vector<json> nodes;
  write_file(job_dir_ / "frames/shot.png", "png bytes");
  write_file(job_dir_ / "frames/frame", "no extension");
  nodes.push_back(picture_node("frames/shot.png"));
  nodes.push_back(picture_node("frames/frame"));
  // The loop starts at 3 because two pictures precede it, so i equals the picture's place in the
  // document and "picture 99" belongs in tips-99.
  for (int i = 3; i <= 100; ++i) {
    const std::string src = "frames/f" + std::to_string(i) + ".jpg";
    write_file(job_dir_ / src, "picture " + std::to_string(i));
    nodes.push_back(picture_node(src));
  }
  store(document(std::move(nodes)));
  slug("tips");
  // A file left under a name the export will use has to be overwritten, not kept or sidestepped
  // with a different name.
  write_file(out_ / "tips-images/tips-01.png", "from an earlier run");
  ASSERT_TRUE(export_images(app_, state(), job_));
  const fs::path folder = out_ / "tips-images";
  EXPECT_EQ(read_file(folder / "tips-01.png"), "png bytes");
  // A source without an extension is saved as .jpg, and its bytes are copied unchanged.
  EXPECT_EQ(read_file(folder / "tips-02.jpg"), "no extension");
  EXPECT_EQ(read_file(folder / "tips-99.jpg"), "picture 99");
  // Numbers are padded to two digits and simply grow after 99, so the hundredth picture is
  // tips-100 and the names before it keep their width.
  EXPECT_EQ(read_file(folder / "tips-100.jpg"), "picture 100");
  EXPECT_EQ(files_under(folder).size(), 100u);
}

TEST_F(ExportCommandsTest, MarkdownMatchesTheGoldenFile) {
  // Dated in the user's zone: 23:00 UTC is the next morning in Tokyo.
  const ZoneForTest tokyo("Asia/Tokyo");
  // 5 March 2026 at 23:00 UTC is 08:00 on 6 March in Tokyo, nine hours ahead, so using the UTC
  // date would give the wrong day.
  t_->clock->set_now(std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} +
                     std::chrono::hours{23});
  // Two sources share the file name a.jpg in different folders. Naming the copies by number,
  // notes-01 and notes-02, stops one from overwriting the other.
  write_file(job_dir_ / "frames/a.jpg", "first a");
  write_file(job_dir_ / "frames_original/a.jpg", "second a");
  // The last picture has no file on disk, and the expected listing below has no notes-03 for it.
  // The title's quotes and backslash test the escaping in the front matter.
  store(document({picture_node("frames/a.jpg"), paragraph("Between."),
                  picture_node("frames_original/a.jpg"), picture_node("frames/gone.jpg")}),
        R"(Say "hi" \ bye)");
  article_file({{"meta_title", "M"},
                {"meta_description", ""},
                {"slug", "../notes"},
                {"keywords", json::array({"a", "b\"c"})}});
  EXPECT_EQ(export_markdown_files(app_, state(), job_).value(), out_.string());
  EXPECT_EQ(read_file(out_ / "notes.md"),
            read_file(fs::path(QUILLORY_COMMANDS_GOLDEN_DIR) / "notes.md"));
  EXPECT_EQ(read_file(out_ / "images/notes/notes-01.jpg"), "first a");
  EXPECT_EQ(read_file(out_ / "images/notes/notes-02.jpg"), "second a");
  EXPECT_EQ(files_under(out_),
            (std::vector<std::string>{"images", "images/notes", "images/notes/notes-01.jpg",
                                      "images/notes/notes-02.jpg", "notes.md"}));

  // Without pictures only the Markdown file is written.
  fs::remove_all(out_);
  fs::create_directories(out_);
  // Storing again for the same job replaces the article that had pictures.
  ASSERT_TRUE(db::store_generated_article(state().queue->db(), job_, "T", "en", document({}).dump(),
                                          0, "p"));
  slug("");
  ASSERT_TRUE(export_markdown_files(app_, state(), job_));
  EXPECT_EQ(files_under(out_), std::vector<std::string>{"article.md"});
  // The line breaks on both sides pin the whole line, so the fallback name must appear quoted and
  // with nothing after it.
  EXPECT_NE(read_file(out_ / "article.md").find("\nslug: \"article\"\n"), std::string::npos);
}

// The front matter block as Jekyll- and Hugo-style readers find it (from
// the opening "---" line to the next), read by a real YAML reader (Debian's
// python3-yaml) into JSON; a missing or failing reader fails the test.
json front_matter_as_yaml_reads_it(const std::string& markdown) {
  const std::string opening = "---\n";
  EXPECT_TRUE(markdown.starts_with(opening));
  // The search starts at index 3, the line break of the opening line, so a block with nothing
  // between its two "---" lines is found as well.
  const std::size_t end = markdown.find("\n---\n", opening.size() - 1);
  EXPECT_NE(end, std::string::npos);
  testing::TempDir dir;
  // The length keeps the block's last line break. For "---\na: 1\n---\n", end is 8 and the five
  // characters "a: 1\n" are written.
  write_file(dir / "front.yaml", markdown.substr(opening.size(), end + 1 - opening.size()));
  // default=str turns values that JSON has no type for, such as the dates YAML recognises, into
  // text; json.dumps would otherwise fail on them.
  auto ran =
      pipeline::run_process({"/usr/bin/python3",
                             {"-c",
                              "import json, sys, yaml\n"
                              "with open(sys.argv[1], 'rb') as f: value = yaml.safe_load(f)\n"
                              "print(json.dumps(value, default=str))",
                              (dir / "front.yaml").string()},
                             pipeline::CaptureStdout::yes},
                            {}, {});
  EXPECT_TRUE(ran && ran->success) << (ran ? ran->stderr_tail : ran.error().text());
  return ran && ran->success ? json::parse(ran->stdout_text) : json();
}

// Texts with line breaks, a NUL, controls, separators, quotes and
// backslashes (a model's title from before titles were made one line, the
// user's own edits) still give front matter that parses and means what the
// article holds, with the body after it.
TEST_F(ExportCommandsTest, FrontMatterParsesAsYamlWhateverItsTexts) {
  // Written unescaped, this title would close the front matter early and leave "draft: true"
  // behind as text of its own.
  const std::string title = "Sourdough at home\n---\ndraft: true";
  // The NUL is added as a character because a plain C string would end at it.
  const std::string description = std::string("Crust \"and\" crumb\\ ") + '\0' +
                                  "nul\ttab\r\nline\u2028sep\u2029par\u0085nel\x1b\x7f" +
                                  "\uFEFF: # not a comment";
  // Left unquoted, these would be read as something other than the plain text: a list item, a
  // quoted string, a list and a mapping.
  const std::vector<std::string> keywords = {"bread\n- extra", "'single'", "[x]", "a: b"};
  store(document({}), title);
  article_file({{"meta_title", "M"},
                {"meta_description", description},
                {"slug", "loaf"},
                {"keywords", keywords}},
               title);
  ASSERT_TRUE(export_markdown_files(app_, state(), job_));
  std::vector<fs::path> written;
  for (const auto& entry : fs::recursive_directory_iterator(out_))
    if (entry.path().extension() == ".md") written.push_back(entry.path());
  ASSERT_EQ(written.size(), 1u);
  const std::string markdown = read_file(written[0]);
  const json read = front_matter_as_yaml_reads_it(markdown);
  EXPECT_EQ(read.value("title", ""), title);
  EXPECT_EQ(read.value("description", ""), description);
  EXPECT_EQ(read.value("keywords", json()), json(keywords));
  EXPECT_EQ(read.value("slug", ""), "loaf");
  // The default is true, so a missing key fails too: the export has to write draft as false,
  // whatever the title tries to say.
  EXPECT_EQ(read.value("draft", true), false);
  EXPECT_NE(markdown.find("\n---\n\nOpening words."), std::string::npos);
}

// The layout chosen once is the one the next export uses; an unknown one
// is refused before any dialog.
TEST_F(ExportCommandsTest, MarkdownLayoutIsRemembered) {
  write_file(job_dir_ / "frames/a.jpg", "a");
  store(document({picture_node("frames/a.jpg")}));
  slug("tips");
  // value() yields an optional here, so this also fails on a cancelled dialog, which a check of
  // the outer result alone would let pass.
  ASSERT_TRUE(export_markdown_files(app_, state(), job_).value());
  EXPECT_TRUE(fs::exists(out_ / "tips.md"));
  ASSERT_TRUE(export_markdown_files(app_, state(), job_, "hugo_bundle").value());
  // The folder is not created again, so the next export has to make it. That call names no layout
  // and must still write the bundle chosen just before.
  fs::remove_all(out_);
  ASSERT_TRUE(export_markdown_files(app_, state(), job_).value());
  EXPECT_EQ(files_under(out_),
            (std::vector<std::string>{"tips", "tips/index.md", "tips/tips-01.jpg"}));
  const int dialogs = dialogs_->folder_calls;
  // Layout names are matched exactly: "hugo_bundle" is accepted above, "Hugo" is not.
  EXPECT_EQ(export_markdown_files(app_, state(), job_, "Hugo").error(),
            AppError::invalid_input("unknown Markdown layout \"Hugo\""));
  EXPECT_EQ(dialogs_->folder_calls, dialogs);
}

TEST_F(ExportCommandsTest, PdfIsReadableByRealTools) {
  write_file(job_dir_ / "frames/a.jpg", small_jpeg());
  store(document({paragraph("Some words for the reader."), picture_node("frames/a.jpg"),
                  picture_node("frames/missing.jpg")}));
  slug("s");
  // The empty list means that the picture without a file is left out without a warning.
  EXPECT_EQ(export_pdf(app_, state(), job_).value(),
            (PdfExport{(out_ / "chosen.pdf").string(), {}}));
  const std::string file = (out_ / "chosen.pdf").string();
  EXPECT_TRUE(read_file(file).starts_with("%PDF-"));
  // One tool checks the file's structure and the other draws its pages, at a low 20 dots per inch
  // to keep that quick.
  exports::pdf::testing::run_tool("qpdf", {"--check", file});
  exports::pdf::testing::run_tool("pdftoppm", {"-r", "20", "-png", file, (out_ / "page").string()});
}

TEST_F(ExportCommandsTest, PdfSaysOnceThatSomeCharactersCouldNotBePrinted) {
  // Three emoji spread over two paragraphs must still give a single warning.
  store(document({paragraph("Launch day \U0001F680"), paragraph("\U0001F389 and \U0001F680")}));
  slug("s");
  const auto saved = export_pdf(app_, state(), job_).value();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->path, (out_ / "chosen.pdf").string());
  EXPECT_EQ(saved->warnings,
            std::vector<std::string>{
                "Some characters could not be printed in the PDF and show as empty boxes."});
  EXPECT_TRUE(read_file(out_ / "chosen.pdf").starts_with("%PDF-"));
}

// Without embedding, the pictures are named as "Save pictures" saves
// them, so the copied HTML and the saved files match.
TEST_F(ExportCommandsTest, HtmlPictureAddresses) {
  const std::string jpeg = small_jpeg();
  write_file(job_dir_ / "frames/f00001500.jpg", jpeg);
  store(document({picture_node("frames/f00001500.jpg"), picture_node("frames/missing.jpg")}));
  // No article.json exists yet, so the address uses the fallback name; once the slug is set, the
  // same picture becomes tips-01.jpg.
  const std::string unnamed = export_article_html(state(), job_, false).value();
  EXPECT_NE(unnamed.find(R"(<img src="article-01.jpg")"), std::string::npos) << unnamed;
  slug("tips");
  const std::string linked = export_article_html(state(), job_, false).value();
  EXPECT_NE(linked.find("<h1>The title</h1>"), std::string::npos);
  EXPECT_NE(linked.find(R"(<img src="tips-01.jpg" alt="A frame")"), std::string::npos) << linked;
  EXPECT_EQ(linked.find("missing"), std::string::npos) << linked;
  ASSERT_TRUE(export_images(app_, state(), job_));
  // The saved file must carry the very name the HTML refers to, and the missing picture adds no
  // second file.
  EXPECT_EQ(files_under(out_ / "tips-images"), std::vector<std::string>{"tips-01.jpg"});

  const std::string embedded = export_article_html(state(), job_, true).value();
  const std::string data = "data:image/jpeg;base64," + util::encode_base64(jpeg);
  EXPECT_NE(embedded.find("<img src=\"" + data + "\""), std::string::npos);
  EXPECT_EQ(embedded.find("missing"), std::string::npos);
  // Looks for a second figure after the first one, so the missing picture may not leave an empty
  // figure behind.
  EXPECT_EQ(embedded.find("<figure>", embedded.find("<figure>") + 1), std::string::npos);
}

// The HTML export is the article's element, marked with the article's
// language, and right to left for Arabic and Hebrew.
TEST_F(ExportCommandsTest, HtmlCarriesTheArticlesLanguageAndDirection) {
  store(document({}));
  EXPECT_EQ(export_article_html(state(), job_, false).value(),
            "<article lang=\"en\">\n<h1>The title</h1>\n<p>Opening words.</p>\n</article>");
  // Built by hand without a heading, hence no h1 below. The text starts with a Latin word, so its
  // first letter cannot be what makes the article right to left.
  json arabic = {{"type", "doc"}, {"content", {paragraph("Pinbox تطبيق للملاحظات.")}}};
  ASSERT_TRUE(db::store_generated_article(state().queue->db(), job_, "Pinbox", "ar", arabic.dump(),
                                          3, "p1"));
  EXPECT_EQ(export_article_html(state(), job_, true).value(),
            "<article lang=\"ar\" dir=\"rtl\">\n<p>Pinbox تطبيق للملاحظات.</p>\n</article>");
}

// No export ever reads a file outside the job folder, whatever `src` says.
TEST_F(ExportCommandsTest, PicturesOutsideTheJobFolderNeverLeak) {
  const fs::path outside = t_->dir.path() / "secret.jpg";
  write_file(outside, kSentinel);
  fs::create_directories(job_dir_ / "frames");
  // The link's own path lies inside the job folder; only following it shows that the content is
  // outside.
  fs::create_symlink(outside, job_dir_ / "frames/link.jpg");
  const std::string escape = fs::relative(outside, job_dir_).string();  // "../../secret.jpg"
  // Four ways out: a climbing relative path, an absolute path, a symbolic link, and a path that
  // enters frames before climbing.
  store(document({picture_node(escape), picture_node(outside.string()),
                  picture_node("frames/link.jpg"), picture_node("frames/../../../secret.jpg")}));
  slug("s");

  for (bool embed : {false, true}) {
    EXPECT_EQ(export_article_html(state(), job_, embed).value().find(kSentinel), std::string::npos);
    // Embedded pictures are base64, where the plain sentinel would not show. Twenty characters
    // encode the first 15 bytes, which stay the same whatever padding ends the text.
    EXPECT_EQ(export_article_html(state(), job_, embed)
                  .value()
                  .find(util::encode_base64(kSentinel).substr(0, 20)),
              std::string::npos);
  }
  ASSERT_TRUE(export_pdf(app_, state(), job_));
  ASSERT_TRUE(export_markdown_files(app_, state(), job_));
  // None of the four counts as a picture, so this export is refused, while PDF and Markdown above
  // still succeed without them.
  EXPECT_EQ(export_images(app_, state(), job_).error(),
            AppError::invalid_input("This article has no pictures to save."));
  for (const auto& entry : fs::recursive_directory_iterator(out_)) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(read_file(entry.path()).find(kSentinel), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
}  // namespace quillory::commands
