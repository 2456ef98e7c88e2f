"use client";
// The options card: the kind of article, who writes it, languages, length,
// brand voice and the customization.
import Link from "next/link";
import { articleLanguageOptions, strongLocalLanguages, videoLanguageOptions } from "@/components/select/languages";
import { Select } from "@/components/select/Select";
import type { AiMode, ArticleFormat, ContentType, HideFaces } from "@/lib/bindings";
import { useBrandVoices } from "@/lib/queries";
import { RadioCard } from "../intake/RadioCard";
import { Field, inputStyle } from "./Field";
import {
  aiModeOptions,
  contentTypeInfo,
  contentTypes,
  customizeLabel,
  type FormState,
  firstPersonOffered,
  formatOptions,
  hideFacesOptions,
  languageLabel,
  lengthChoice,
  screenshotsUsed,
} from "./form";
import { storeContentType, storeFirstPerson, storeHideFaces } from "./storage";
import type { KeywordCheck } from "./useKeywordCheck";

export interface OptionsCardProps {
  form: FormState;
  set: (patch: Partial<FormState>) => void;
  keyword: KeywordCheck;
  open: boolean;
  onToggle: () => void;
  onVoicePicked: (id: string) => void;
}

const row = { display: "grid", gridTemplateColumns: "1fr 1fr", gap: 14 } as const;
const linkButton = {
  border: "none",
  background: "none",
  padding: 0,
  color: "var(--accent)",
  fontSize: 13,
  fontWeight: 600,
  cursor: "pointer",
  textAlign: "left",
  whiteSpace: "pre-wrap",
} as const;

function ContentTypeCards({ form, set }: Pick<OptionsCardProps, "form" | "set">) {
  const choose = (value: ContentType) => {
    set({ contentType: value });
    storeContentType(value);
  };
  return (
    <Field label="What do you want to make?">
      <div
        role="radiogroup"
        aria-label="What do you want to make?"
        style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 8 }}
      >
        {contentTypes.map((info) => (
          <RadioCard
            key={info.value}
            size="sm"
            chosen={info.value === form.contentType}
            onChoose={() => choose(info.value)}
            title={info.label}
            text={info.hint}
          />
        ))}
      </div>
      <div
        data-testid="structure"
        style={{
          marginTop: 10,
          padding: 12,
          borderRadius: 8,
          background: "var(--surface-2)",
          fontSize: 12,
          color: "var(--text-muted)",
          lineHeight: 1.5,
        }}
      >
        <b>You get: </b>
        {contentTypeInfo(form.contentType).structure}
        {firstPersonOffered(form) && (
          <label
            style={{
              display: "flex",
              gap: 8,
              alignItems: "center",
              marginTop: 10,
              paddingTop: 10,
              borderTop: "1px solid var(--border)",
              color: "var(--text)",
              fontSize: 13,
            }}
          >
            <input
              type="checkbox"
              checked={form.firstPerson}
              onChange={(event) => {
                set({ firstPerson: event.target.checked });
                storeFirstPerson(event.target.checked);
              }}
            />
            Write it as me, in the first person (for my own video)
          </label>
        )}
      </div>
    </Field>
  );
}

function BrandVoiceField({ form, onVoicePicked }: Pick<OptionsCardProps, "form" | "onVoicePicked">) {
  const voices = useBrandVoices();
  const list = voices.data?.voices ?? [];
  return (
    <Field id={list.length > 0 ? "voice" : undefined} label="Brand voice">
      {list.length > 0 ? (
        <Select
          id="voice"
          value={form.voiceId}
          onChange={(value) => onVoicePicked(String(value))}
          options={[{ value: "", label: "No brand voice" }, ...list.map((voice) => ({ value: voice.id, label: voice.name }))]}
        />
      ) : (
        <div style={{ fontSize: 13, color: "var(--text-muted)" }}>
          Write in your own style.{" "}
          <Link href="/settings" style={{ color: "var(--accent)" }}>
            Add your brand voice in Settings
          </Link>
          .
        </div>
      )}
    </Field>
  );
}

function Customization({ form, set, keyword }: Pick<OptionsCardProps, "form" | "set" | "keyword">) {
  const language = languageLabel(form.articleLanguage);
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 16 }}>
      <Field
        id="instr"
        label="Extra instructions for the text"
        hint="Tone, audience, what to stress or leave out. Facts still come only from the video."
      >
        <textarea
          id="instr"
          rows={3}
          maxLength={2000}
          value={form.instructions}
          placeholder="For example: Write for complete beginners. Use a friendly, direct tone. Mention the free trial once near the end."
          onChange={(event) => set({ instructions: event.target.value })}
          style={{ ...inputStyle, resize: "vertical" }}
        />
      </Field>
      <Field
        id="kw"
        label="Focus keyword (optional)"
        hint={
          form.articleLanguage === "same"
            ? undefined
            : `The article is written in ${language}. A keyword in another language is translated first, and you can edit the result.`
        }
      >
        <input
          id="kw"
          type="text"
          value={form.keyword}
          placeholder={contentTypeInfo(form.contentType).placeholder}
          onChange={(event) => {
            set({ keyword: event.target.value });
            keyword.reset({ note: true });
          }}
          onBlur={() => void keyword.check()}
          style={inputStyle}
        />
      </Field>
      {keyword.translating && <div style={{ fontSize: 12, color: "var(--text-sub)" }}>Translating the keyword…</div>}
      {keyword.note !== null && <div style={{ fontSize: 12, color: "var(--amber)" }}>{keyword.note}</div>}
      {keyword.proposal !== null && (
        <div
          data-testid="keyword-proposal"
          style={{ padding: 12, borderRadius: 8, background: "var(--accent-dim)", display: "flex", flexDirection: "column", gap: 8 }}
        >
          <label htmlFor="kw-tr" style={{ fontSize: 12, fontWeight: 600, color: "var(--accent)" }}>
            {`Keyword in ${language} (used for the article)`}
          </label>
          <input
            id="kw-tr"
            type="text"
            value={keyword.proposal}
            onChange={(event) => keyword.setProposal(event.target.value)}
            style={inputStyle}
          />
          <button type="button" onClick={keyword.keepTypedKeyword} style={linkButton}>
            Use my original keyword instead
          </button>
        </div>
      )}
      {screenshotsUsed(form) && (
        <Field id="hide" label="Screenshots of the presenter">
          <Select
            id="hide"
            value={form.hideFaces}
            options={hideFacesOptions}
            onChange={(value) => {
              set({ hideFaces: value as HideFaces });
              storeHideFaces(value as HideFaces);
            }}
          />
          <textarea
            aria-label="Also hide"
            rows={2}
            maxLength={400}
            value={form.alsoHide}
            placeholder="Also hide something else? For example: the email address in the top right corner"
            onChange={(event) => set({ alsoHide: event.target.value })}
            style={{ ...inputStyle, marginTop: 8, resize: "vertical" }}
          />
        </Field>
      )}
    </div>
  );
}

export function OptionsCard(props: OptionsCardProps) {
  const { form, set, keyword, open, onToggle } = props;
  const length = lengthChoice(form.length);
  const weakLanguage =
    form.articleLanguage !== "en" &&
    form.articleLanguage !== "same" &&
    form.aiMode === "local" &&
    !strongLocalLanguages.has(form.articleLanguage);
  return (
    <section
      style={{
        background: "var(--surface)",
        border: "1px solid var(--border)",
        borderRadius: 12,
        padding: 18,
        display: "flex",
        flexDirection: "column",
        gap: 20,
      }}
    >
      <ContentTypeCards form={form} set={set} />
      <div style={row}>
        <Field id="mode" label="Who writes it">
          <Select id="mode" value={form.aiMode} options={aiModeOptions} onChange={(v) => set({ aiMode: v as AiMode })} />
        </Field>
        <Field id="format" label="Article type">
          <Select
            id="format"
            value={form.format}
            options={formatOptions}
            onChange={(v) => set({ format: v as ArticleFormat })}
          />
        </Field>
      </div>
      <div style={row}>
        <Field id="vlang" label="Language of the video">
          <Select
            id="vlang"
            value={form.videoLanguage}
            options={videoLanguageOptions}
            onChange={(v) => set({ videoLanguage: String(v) })}
          />
        </Field>
        <Field id="olang" label="Write the article in">
          <Select
            id="olang"
            value={form.articleLanguage}
            options={articleLanguageOptions}
            onChange={(v) => {
              set({ articleLanguage: String(v) });
              keyword.reset({ note: false });
            }}
          />
        </Field>
      </div>
      {weakLanguage && (
        <div style={{ fontSize: 13, color: "var(--amber)" }}>
          Free models write this language less well. Choose Qwen 2.5 (7B or larger) under AI Model, or use ChatGPT mode for
          the best result.
        </div>
      )}
      <Field id="len" label="Article length">
        <div style={{ display: "flex", alignItems: "center", gap: 10 }}>
          <Select
            id="len"
            value={length.value}
            options={length.options}
            onChange={(v) => v !== "custom" && set({ length: String(v) })}
            style={{ flex: 1 }}
          />
          <input
            type="number"
            aria-label="Words"
            min={300}
            max={6000}
            step={100}
            value={form.length}
            onChange={(event) => set({ length: event.target.value })}
            style={{ ...inputStyle, width: 96 }}
          />
          <span style={{ fontSize: 13, color: "var(--text-muted)" }}>words</span>
        </div>
      </Field>
      <BrandVoiceField form={form} onVoicePicked={props.onVoicePicked} />
      <button type="button" onClick={onToggle} style={linkButton} data-testid="customize">
        {open ? "− Hide customization" : customizeLabel(form)}
      </button>
      {open && <Customization form={form} set={set} keyword={keyword} />}
    </section>
  );
}
