/*
 * Checks what a TypeCollection holds after types are registered in it: names, shapes, field types,
 * docs and places of declaration. The tests fill a collection with type_ref for single types, or
 * with typed_command_list and then typed_event_list for the full set, and look entries up by name.
 * The lookup helpers throw on a wrong name or a wrong kind of body, so the test ends with a
 * message rather than a null dereference. The expected counts and lists are exact, so a type,
 * variant or optional field added to the described code has to be added here too.
 */
#include "ipc/types.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ai/settings_store.hpp"
#include "brand/voice.hpp"
#include "db/export.hpp"
#include "ipc/typed_commands.hpp"
#include "models/view.hpp"
#include "records/job.hpp"
#include "sidecar/environment.hpp"

namespace quillory::ipc {
namespace {

using Kind = TypeExpr::Kind;
using Names = std::vector<std::string>;

Names sorted(Names names) {
  std::ranges::sort(names);
  return names;
}

const TypeDescription& described(const TypeCollection& collection, std::string_view name) {
  const TypeDescription* found = collection.find(name);
  if (found == nullptr) throw std::runtime_error("not described: " + std::string(name));
  return *found;
}

// Asking for a record here throws std::bad_variant_access, since std::get accepts just the
// alternative the variant holds.
const EnumBody& enum_body(const TypeCollection& collection, std::string_view name) {
  return std::get<EnumBody>(described(collection, name).body);
}

// Searches the record's fields in order and returns a reference into the description, not a copy,
// so the collection has to outlive the result.
const FieldDescription& field_of(const TypeCollection& collection, std::string_view type,
                                 std::string_view field) {
  for (const auto& f : std::get<RecordBody>(described(collection, type).body).fields) {
    if (f.name == field) return f;
  }
  throw std::runtime_error("no field " + std::string(field));
}

TEST(TypeCollectionTest, RegisteringATypeAddsItAndWhatItContainsOnce) {
  TypeCollection collection;
  // Registering Job also registers what its fields refer to, directly or through JobOptions:
  // twelve names from one call.
  type_ref<records::Job>(collection);
  EXPECT_EQ(collection.names(),
            sorted({"Job", "SourceKind", "JobOptions", "AiMode", "ArticleFormat", "ArticleStyle",
                    "FrameDensity", "ContentType", "Depth", "HideFaces", "JobStatus", "Stage"}));
  // NewJob adds one entry, 12 + 1 = 13, because the types it contains came in with Job.
  type_ref<records::NewJob>(collection);
  EXPECT_EQ(collection.size(), 13u);

  struct Case {
    // A plain function pointer is enough, as each row names one instantiation of type_ref.
    TypeExpr (*register_type)(TypeCollection&);
    Names names;
  };
  const Case cases[] = {
      {&type_ref<sidecar::EnvironmentReport>,
       {"EnvironmentReport", "DiskInfo", "SidecarStatus", "Sidecar", "SidecarHealth"}},
      {&type_ref<models::LocalModels>,
       {"LocalModels", "Hardware", "ModelView", "ModelRole", "InstallStatus", "SizeView",
        "ModelSize"}},
      {&type_ref<ai::AiSettingsView>,
       {"AiSettingsView", "ProviderView", "ProviderConfig", "ProviderKind"}},
  };
  for (const auto& c : cases) {
    // A new collection for each row, so the names are what this one type brings in and nothing
    // from the row before.
    TypeCollection fresh;
    c.register_type(fresh);
    EXPECT_EQ(fresh.names(), sorted(c.names));
    EXPECT_FALSE(fresh.has_placeholder());
  }
  TypeCollection ai;
  type_ref<ai::AiSettingsView>(ai);
  // ProviderConfig is already among the four types that AiSettingsView brought in, so the size
  // stays 4.
  type_ref<ai::ProviderConfig>(ai);
  EXPECT_EQ(ai.size(), 4u);
}

TEST(TypeCollectionTest, TheCommandsThenTheEventsDescribeAllFiftyFourTypes) {
  TypeCollection collection;
  typed_command_list(collection);
  EXPECT_EQ(collection.size(), 48u);
  // The events add just six entries, 54 - 48; a type they share with the commands is not entered
  // twice.
  typed_event_list(collection);
  EXPECT_EQ(collection.size(), 54u);
  EXPECT_FALSE(collection.has_placeholder());
  EXPECT_EQ(collection.descriptions().size(), 54u);

  // A copy to compare with: registering a known type again must return the same reference and
  // leave the whole collection equal.
  const TypeCollection before = collection;
  const TypeExpr again = type_ref<records::Job>(collection);
  EXPECT_EQ(again, TypeExpr::reference(described(collection, "Job").id));
  EXPECT_EQ(again, type_ref<records::Job>(collection));
  EXPECT_EQ(collection, before);

  // Entries are in byte order of their names.
  const Names names = collection.names();
  EXPECT_TRUE(std::ranges::is_sorted(names));
  // A set drops duplicates, so equal sizes mean that no name occurs twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(TypeCollectionTest, OnlyTheMarkedFieldsMayBeAbsent) {
  TypeCollection collection;
  typed_command_list(collection);
  typed_event_list(collection);
  Names marked;
  for (const auto* type : collection.descriptions()) {
    // Enum bodies give null here and are passed over; the flag is collected from record fields.
    if (const auto* record = std::get_if<RecordBody>(&type->body)) {
      for (const auto& f : record->fields)
        if (f.may_be_absent) marked.push_back(type->name + "." + f.name);
    }
  }
  Names expected = {"BrandVoice.about",        "BrandVoice.tone",        "BrandVoice.perspective",
                    "BrandVoice.use_words",    "BrandVoice.avoid_words", "BrandVoice.sample",
                    "ExportTarget.config_json"};
  // These 15 JobOptions fields and the 7 above make 22 in all. A field that becomes optional, or
  // stops being so, fails the comparison.
  for (std::string_view f :
       {"target_words", "extra_instructions", "focus_keyword", "keyword_language", "skip_review",
        "content_type", "depth", "first_person", "hide_faces", "own_video", "ai_images",
        "screenshot_prompt", "brand_voice_id", "brand_voice", "brand_voice_avoid"})
    expected.push_back("JobOptions." + std::string(f));
  // Both sides are sorted because the marked fields come grouped by type in collection order,
  // while the expected ones are in the order typed here.
  EXPECT_EQ(sorted(marked), sorted(expected));
}

TEST(TypeCollectionTest, DescriptionsCarryTheirShapesDocsAndTypes) {
  TypeCollection collection;
  typed_command_list(collection);
  typed_event_list(collection);

  EXPECT_EQ(enum_body(collection, "Stage").variants.size(), 14u);
  EXPECT_EQ(enum_body(collection, "Stage").variants.back().name, "assemble");
  EXPECT_EQ(enum_body(collection, "JobStatus").variants.size(), 6u);
  // Doc text keeps the space that follows the comment marker, hence the leading blank. An
  // undocumented variant has an empty doc, as the first one shows.
  EXPECT_EQ(enum_body(collection, "Stage").variants[12].doc,
            " Pictures made by an AI for an article whose video was not downloaded.");
  EXPECT_EQ(enum_body(collection, "Stage").variants[0].doc, "");

  const EnumBody& error = enum_body(collection, "AppError");
  // Adjacent tagging puts the variant's name and its payload under two keys side by side, as in
  // {"kind":"invalid_input","message":"..."}.
  EXPECT_EQ(error.representation, EnumBody::Representation::adjacently_tagged);
  EXPECT_EQ(error.tag, "kind");
  EXPECT_EQ(error.content, "message");
  // An ASSERT, because the next lines index into the variants.
  ASSERT_EQ(error.variants.size(), 4u);
  EXPECT_EQ(error.variants[1].name, "invalid_input");
  EXPECT_EQ(error.variants[1].fields,
            (std::vector<FieldDescription>{{"", "", false, TypeExpr::of(Kind::text)}}));

  // Internal tagging puts the tag among the variant's own fields, as in
  // {"state":"...","reason":"..."}, so a variant without fields is written as the tag alone.
  const EnumBody& health = enum_body(collection, "SidecarHealth");
  EXPECT_EQ(health.representation, EnumBody::Representation::internally_tagged);
  EXPECT_EQ(health.tag, "state");
  EXPECT_EQ(health.variants[1].name, "missing");
  EXPECT_TRUE(health.variants[1].fields.empty());
  EXPECT_EQ(health.variants[2].fields,
            (std::vector<FieldDescription>{{"reason", "", false, TypeExpr::of(Kind::text)}}));
  EXPECT_EQ(enum_body(collection, "ContentType").representation, EnumBody::Representation::plain);

  const auto text = TypeExpr::of(Kind::text);
  const auto nullable = [](TypeExpr t) { return TypeExpr::wrap(Kind::nullable, std::move(t)); };
  // References compare by the type's id, so the expected expression takes the id from the same
  // collection.
  const auto ref = [&](std::string_view name) {
    return TypeExpr::reference(described(collection, name).id);
  };
  struct Case {
    std::string_view type, field;
    TypeExpr expr;
  };
  // The pairs worth keeping apart are those that differ in nullability alone: stage may be null in
  // Job and JobStageChanged but not in JobProgress.
  const Case cases[] = {
      {"Job", "routing", TypeExpr::of(Kind::text_map)},
      {"Job", "stage", nullable(ref("Stage"))},
      {"Job", "duration_ms", nullable(TypeExpr::of(Kind::i64))},
      {"JobProgress", "stage", ref("Stage")},
      {"JobStageChanged", "stage", nullable(ref("Stage"))},
      {"JobOptions", "target_words", nullable(TypeExpr::of(Kind::u32))},
      {"JobOptions", "brand_voice_avoid", TypeExpr::wrap(Kind::list, text)},
      {"ModelView", "quality", TypeExpr::of(Kind::u8)},
      {"SendResult", "status_code", TypeExpr::of(Kind::u16)},
      {"DiskInfo", "free_bytes", TypeExpr::of(Kind::f64)},
      {"SidecarStatus", "path", nullable(text)},
      {"EnvironmentReport", "disk", nullable(ref("DiskInfo"))},
      {"WebsiteConfig", "fields", TypeExpr::wrap(Kind::list, ref("FieldMap"))},
  };
  for (const auto& c : cases)
    EXPECT_EQ(field_of(collection, c.type, c.field).type, c.expr) << c.type << "." << c.field;

  // A doc of several lines is joined with line breaks, and each line keeps its own leading space.
  EXPECT_EQ(described(collection, "Depth").doc,
            " How much work goes into an article: every section is written, reviewed, audited "
            "and edited (thorough), or all the facts are taken\n from the video once and the "
            "article is written from them in one go (fast, a fraction of the cost).");
  EXPECT_EQ(field_of(collection, "WebsiteConfig", "method").doc, R"( "POST" or "PUT".)");
  EXPECT_EQ(described(collection, "NewJob").doc, "");
  EXPECT_EQ(described(collection, "Job").declared_at.file, "src/records/job.hpp");
  EXPECT_EQ(described(collection, "JobProgress").declared_at.file, "src/jobs/events.hpp");
  EXPECT_EQ(described(collection, "TranscriptSegment").name, "TranscriptSegment");
}

}  // namespace
}  // namespace quillory::ipc
