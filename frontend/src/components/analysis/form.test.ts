import { describe, expect, it } from "vitest";
import {
  blockingMessage,
  buildNewJob,
  customizeLabel,
  formFromJob,
  type FormState,
  initialForm,
  keywordChoice,
  lengthChoice,
  proposalFor,
  sourceOf,
  submitLabel,
  targetWords,
} from "./form";
import { downloadPercent, gigabytes, visionState } from "./vision";
import type { ModelView } from "@/lib/bindings";

const form = (patch: Partial<FormState>): FormState => ({ ...initialForm, ...patch });
const noKeyword = { focusKeyword: null, keywordLanguage: null };

describe("the source and what blocks the button", () => {
  it.each([
    ["unanswered, whatever is filled in", form({ file: "/v/a.mp4", link: "https://x.test/v" }), null, "Answer “Is this your own video?” first"],
    ["yes: a link wins over the file", form({ answer: "yes", file: "/v/a.mp4", link: "  HTTPS://x.test/v " }), "HTTPS://x.test/v", null],
    ["yes: text that is no link leaves the file", form({ answer: "yes", file: "/v/a.mp4", link: "www.x.test" }), "/v/a.mp4", null],
    ["yes: nothing given", form({ answer: "yes", link: "ftp://x" }), null, "Import your video file or paste its link first"],
    ["no: a file does not count", form({ answer: "no", file: "/v/a.mp4" }), null, "Paste the video link first"],
    ["no: an http link", form({ answer: "no", link: "http://x.test/v" }), "http://x.test/v", null],
  ])("%s", (_, state, source, blocking) => {
    expect(sourceOf(state)).toBe(source);
    expect(blockingMessage(state)).toBe(blocking);
  });
});

describe("the length", () => {
  it.each([
    ["", 2500],
    ["0", 2500],
    ["50", 300],
    ["99999", 6000],
    ["1234.9", 1234],
    ["12abc", 300],
    ["-800", 300],
    ["abc", 2500],
  ])("%j sends %i", (typed, words) => expect(targetWords(typed)).toBe(words));

  it("offers Custom length only while the length is no preset", () => {
    expect(lengthChoice("1800").value).toBe("custom");
    expect(lengthChoice("1800").options.at(-1)).toEqual({ value: "custom", label: "Custom length" });
    expect(lengthChoice("1200").value).toBe("1200");
    expect(lengthChoice("1200").options.some((o) => o.value === "custom")).toBe(false);
  });
});

describe("the job sent", () => {
  it("drops what the other answer does not use", () => {
    const switched = form({ answer: "no", link: "https://x.test/v", aiImages: true, hideFaces: "logo", alsoHide: "mail", firstPerson: true });
    const { options } = buildNewJob(switched, "https://x.test/v", "high", noKeyword);
    expect(options).toMatchObject({
      own_video: false,
      ai_images: false,
      hide_faces: "off",
      screenshot_prompt: null,
      first_person: false,
      density: "high",
      depth: "fast",
      style: "tutorial",
      model: null,
    });
  });

  it("sends face hiding off with the trimmed also-hide text, and languages as chosen", () => {
    const own = form({ answer: "yes", hideFaces: "off", alsoHide: "  the email  ", articleLanguage: "same", videoLanguage: "de", voiceId: "v1" });
    const { options } = buildNewJob(own, "/v/a.mp4", "medium", noKeyword);
    expect(options).toMatchObject({
      own_video: true,
      hide_faces: "off",
      screenshot_prompt: "the email",
      output_language: null,
      language: "de",
      brand_voice_id: "v1",
      extra_instructions: null,
    });
  });

  it("keeps first person only for own videos of the four types", () => {
    const send = (patch: Partial<FormState>) =>
      buildNewJob(form({ answer: "yes", firstPerson: true, ...patch }), "/a.mp4", "medium", noKeyword).options.first_person;
    expect(send({ contentType: "seo" })).toBe(true);
    expect(send({ contentType: "course" })).toBe(false);
  });
});

describe("the focus keyword", () => {
  it("proposes nothing for an answer equal apart from case and surrounding blanks", () => {
    expect(proposalFor("coaching tools", "  Coaching Tools ")).toBeNull();
    expect(proposalFor("coaching tools", "Coaching-Werkzeuge")).toBe("Coaching-Werkzeuge");
  });

  it.each([
    ["a settled check sets the language", " seo tools ", null, "de", "settled", false, { focusKeyword: "seo tools", keywordLanguage: "de" }],
    ["a proposal is sent in place of the typed one", "seo tools", " SEO-Werkzeuge ", "de", "settled", false, { focusKeyword: "SEO-Werkzeuge", keywordLanguage: "de" }],
    ["a failed check sends it untagged", "seo tools", null, "de", "failed", false, { focusKeyword: "seo tools", keywordLanguage: null }],
    ["the typed keyword kept", "seo tools", null, "de", "settled", true, { focusKeyword: "seo tools", keywordLanguage: null }],
    ["the same language as the video", "seo tools", null, "same", "settled", false, { focusKeyword: "seo tools", keywordLanguage: null }],
    ["an empty proposal falls back to the typed keyword", "seo tools", "", "de", "settled", false, { focusKeyword: "seo tools", keywordLanguage: "de" }],
    ["no keyword", "  ", null, "de", "settled", false, { focusKeyword: null, keywordLanguage: null }],
  ] as const)("%s", (_, keyword, proposal, language, outcome, keep, expected) => {
    expect(keywordChoice(keyword, proposal, language, outcome, keep)).toEqual(expected);
  });
});

describe("the labels", () => {
  it("marks the customize toggle", () => {
    expect(customizeLabel(form({ answer: "yes" }))).toBe("+ Customize the text and screenshots  ·  customized");
    expect(customizeLabel(form({ answer: "no" }))).toBe("+ Customize the text and screenshots");
    expect(customizeLabel(form({ answer: "yes", hideFaces: "off", alsoHide: "x" }))).toBe(
      "+ Customize the text and screenshots  ·  customized  ·  presenter visible in screenshots",
    );
  });

  it("reads the submit button in its order", () => {
    const ready = form({ answer: "no", link: "https://x.test/v", contentType: "review" });
    expect(submitLabel(ready, { busy: false, proposal: null })).toBe("Analyse & generate: Review");
    expect(submitLabel(ready, { busy: false, proposal: "x" })).toBe("Keyword checked: Generate");
    expect(submitLabel(ready, { busy: true, proposal: "x" })).toBe("Starting…");
    expect(submitLabel(form({ answer: "no" }), { busy: true, proposal: "x" })).toBe("Paste the video link first");
  });
});

describe("the vision model notice", () => {
  const model = (patch: Partial<ModelView>): ModelView =>
    ({ id: "m", name: "M", role: "vision", status: "not_installed", recommended: false, fits: false, size_bytes: 0, downloaded_bytes: 0, error: null, ...patch }) as ModelView;

  it("names the installed model, else the recommended, fitting or first one", () => {
    const writer = model({ id: "w", role: "writing", status: "installed" });
    expect(visionState([writer, model({ id: "a" }), model({ id: "b", status: "installed" })])).toMatchObject({ kind: "installed", model: { id: "b" } });
    expect(visionState([model({ id: "a" }), model({ id: "b", fits: true }), model({ id: "c", recommended: true })])).toMatchObject({ kind: "needed", model: { id: "c" } });
    expect(visionState([model({ id: "a" }), model({ id: "b", fits: true })])).toMatchObject({ model: { id: "b" } });
    expect(visionState([writer])).toEqual({ kind: "none" });
    expect(visionState(undefined)).toEqual({ kind: "none" });
  });

  it("reads sizes and progress", () => {
    expect(gigabytes(4_700_000_000)).toBe("4.7 GB");
    expect(downloadPercent({ size_bytes: 0, downloaded_bytes: 5 })).toBe(0);
    expect(downloadPercent({ size_bytes: 200, downloaded_bytes: 50 })).toBe(25);
    expect(downloadPercent({ size_bytes: 100, downloaded_bytes: 150 })).toBe(100);
  });
});

describe("formFromJob", () => {
  // Every choice a user can make, away from its default, comes back as it was sent.
  const filled: Partial<FormState> = {
    aiMode: "local",
    format: "bullets",
    contentType: "review",
    videoLanguage: "de",
    articleLanguage: "fr",
    length: "1200",
    voiceId: "v1",
    instructions: "Write for bakers.",
    keyword: "sourdough",
  };
  it.each([
    ["someone else's link", { answer: "no", link: "https://x.test/v" }, "https://x.test/v", "youtube"],
    ["an own file with screenshots", { answer: "yes", file: "/v/a.mp4", hideFaces: "off", alsoHide: "the logo" }, "/v/a.mp4", "file"],
    ["an own file with AI pictures", { answer: "yes", file: "/v/a.mp4", aiImages: true }, "/v/a.mp4", "file"],
  ] as const)("keeps %s", (_, patch, source, kind) => {
    const sent = form({ ...filled, ...patch });
    const { options } = buildNewJob(sent, source, "medium", { focusKeyword: "sourdough", keywordLanguage: null });
    const back = form(formFromJob({ source_url: source, source_kind: kind, options }));
    expect(back).toEqual(sent);
  });
});
