import { describe, expect, it } from "vitest";
import type { ExportTarget } from "../../lib/bindings";
import {
  formConfig,
  formSecret,
  presetValues,
  renameField,
  resultLine,
  startForm,
  tickField,
  websiteFields,
  websitePresets,
} from "./website";

const target = (config_json: string | null): ExportTarget => ({
  id: "t",
  kind: "website",
  name: "Blog",
  base_url: "https://blog.example.com/api/posts",
  username: "",
  config_json,
});

const standard = websitePresets.find((preset) => preset.id === "standard")!;

describe("the starting setups", () => {
  it("standard sends twelve fields under their own names in catalogue order", () => {
    const order = websiteFields.map((field) => field.from);
    const froms = standard.fields.map((field) => field.from);
    expect(froms).toHaveLength(12);
    expect(standard.fields.every((field) => field.from === field.to)).toBe(true);
    expect([...froms].sort((a, b) => order.indexOf(a) - order.indexOf(b))).toEqual(froms);
    expect(froms).not.toContain("language");
  });

  it("every mapping comes from a catalogue field", () => {
    const known = new Set(websiteFields.map((field) => field.from));
    for (const preset of websitePresets) expect(preset.fields.every((field) => known.has(field.from))).toBe(true);
  });

  it("hands out copies, so editing a form leaves the setup alone", () => {
    const values = presetValues(standard);
    values.fields[0].to = "headline";
    expect(standard.fields[0].to).toBe("title");
  });
});

describe("the form's start values", () => {
  const fresh = { url: "", method: "POST", auth: "bearer", auth_header: "", images: "json", secret: "" };

  it.each([null, "not json", "[1]", "null"])("a config of %o counts as none", (config) => {
    expect(startForm(target(config))).toEqual({ ...fresh, name: "Blog", fields: standard.fields });
  });

  it("takes what a stored config has and falls back field by field", () => {
    const form = startForm(target(JSON.stringify({ url: "https://a.example/api", auth: "basic", fields: [{ from: "title", to: "t" }, { from: 3 }] })));
    expect(form).toMatchObject({ url: "https://a.example/api", auth: "basic", method: "POST", images: "json" });
    expect(form.fields).toEqual([{ from: "title", to: "t" }]);
  });
});

describe("field mappings", () => {
  it("untick then tick moves the mapping to the end under the field's own name", () => {
    let fields = renameField(presetValues(standard).fields, "title", "headline");
    fields = tickField(tickField(fields, "title", false), "title", true);
    expect(fields).toHaveLength(12);
    expect(fields.at(-1)).toEqual({ from: "title", to: "title" });
    expect(fields.filter((field) => field.from === "title")).toHaveLength(1);
  });
});

describe("what goes to the core", () => {
  const form = { ...startForm(), url: "https://a.example/api", auth_header: "X-Key", secret: "s3cret" };

  it.each([
    ["bearer", "", "s3cret"],
    ["header", "X-Key", "s3cret"],
    ["basic", "X-Key", "s3cret"],
    ["none", "", null],
  ])("with %s login the header field is %o and the secret %o", (auth, header, secret) => {
    expect(formConfig({ ...form, auth }).auth_header).toBe(header);
    expect(formSecret({ ...form, auth })).toBe(secret);
  });

  it("an empty secret keeps the stored one", () => {
    expect(formSecret({ ...form, secret: "" })).toBeNull();
  });
});

describe("the test result line", () => {
  it("a test that worked names the code, the message, the link, then the note", () => {
    const line = resultLine({ ok: true, status_code: 201, message: "Published.", link: "https://a.example/p/1", images_sent: 0 });
    expect(line.text).toBe("Worked (201). Published. https://a.example/p/1");
    expect(line.note).toMatch(/^ The test sends a sample article with the header X-Quillory-Test: 1\./);
  });

  it("a refusal is only the message and the link", () => {
    expect(resultLine({ ok: false, status_code: 401, message: "Refused.", link: null, images_sent: 0 })).toEqual({ text: "Refused." });
  });
});
