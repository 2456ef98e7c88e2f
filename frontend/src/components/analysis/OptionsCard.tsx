"use client";
// The options card: the kind of article, who writes it, languages, length,
// brand voice and the customization.
import Link from "next/link";
import { Card } from "@/components/frame/Card";
import { Field } from "@/components/frame/Field";
import { useRadioGroup } from "@/components/frame/useRadioGroup";
import { articleLanguageOptions, strongLocalLanguages, videoLanguageOptions } from "@/components/select/languages";
import { Select } from "@/components/select/Select";
import type { AiMode, ArticleFormat, ContentType, HideFaces } from "@/lib/bindings";
import { useBrandVoices } from "@/lib/queries";
import { RadioCard } from "../intake/RadioCard";
import { LabelledControl } from "./LabelledControl";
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

const row = "grid grid-cols-[1fr_1fr] gap-3.5";
const linkButton =
  "border-none bg-transparent text-accent text-[13px] font-semibold cursor-pointer text-left whitespace-pre-wrap";

function ContentTypeCards({ form, set }: Pick<OptionsCardProps, "form" | "set">) {
  const choose = (value: ContentType) => {
    set({ contentType: value });
    storeContentType(value);
  };
  const { group, radio } = useRadioGroup(
    contentTypes.map((info) => info.value),
    form.contentType,
    choose,
  );
  return (
    <LabelledControl label="What do you want to make?">
      <div {...group} aria-label="What do you want to make?" className="grid grid-cols-[1fr_1fr] gap-2">
        {contentTypes.map((info, index) => (
          <RadioCard
            key={info.value}
            size="sm"
            radio={radio(info.value, index)}
            title={info.label}
            text={info.hint}
          />
        ))}
      </div>
      <Card size="xs" fill="grey" data-testid="structure" className="mt-2.5 text-[12px] text-text-muted leading-[1.5]">
        <b>You get: </b>
        {contentTypeInfo(form.contentType).structure}
        {firstPersonOffered(form) && (
          <label className="flex gap-2 items-center mt-2.5 pt-2.5 border-t border-t-border text-text text-[13px]">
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
      </Card>
    </LabelledControl>
  );
}

function BrandVoiceField({ form, onVoicePicked }: Pick<OptionsCardProps, "form" | "onVoicePicked">) {
  const voices = useBrandVoices();
  const list = voices.data?.voices ?? [];
  return (
    <LabelledControl id={list.length > 0 ? "voice" : undefined} label="Brand voice">
      {list.length > 0 ? (
        <Select
          id="voice"
          value={form.voiceId}
          onChange={(value) => onVoicePicked(String(value))}
          options={[
            { value: "", label: "No brand voice" },
            ...list.map((voice) => ({ value: voice.id, label: voice.name })),
          ]}
        />
      ) : (
        <div className="text-[13px] text-text-muted">
          Write in your own style.{" "}
          <Link href="/settings" className="text-accent">
            Add your brand voice in Settings
          </Link>
          .
        </div>
      )}
    </LabelledControl>
  );
}

function Customization({ form, set, keyword }: Pick<OptionsCardProps, "form" | "set" | "keyword">) {
  const language = languageLabel(form.articleLanguage);
  return (
    <div className="flex flex-col gap-4">
      <LabelledControl
        id="instr"
        label="Extra instructions for the text"
        hint="Tone, audience, what to stress or leave out. Facts still come only from the video."
      >
        <Field
          as="textarea"
          id="instr"
          rows={3}
          maxLength={2000}
          value={form.instructions}
          placeholder="For example: Write for complete beginners. Use a friendly, direct tone. Mention the free trial once near the end."
          onChange={(event) => set({ instructions: event.target.value })}
          className="resize-y"
        />
      </LabelledControl>
      <LabelledControl
        id="kw"
        label="Focus keyword (optional)"
        hint={
          form.articleLanguage === "same"
            ? undefined
            : `The article is written in ${language}. A keyword in another language is translated first, and you can edit the result.`
        }
      >
        <Field
          id="kw"
          type="text"
          value={form.keyword}
          placeholder={contentTypeInfo(form.contentType).placeholder}
          onChange={(event) => {
            set({ keyword: event.target.value });
            keyword.reset({ note: true });
          }}
          onBlur={() => void keyword.check()}
        />
      </LabelledControl>
      {keyword.translating && <div className="text-[12px] text-text-sub">Translating the keyword…</div>}
      {keyword.note !== null && <div className="text-[12px] text-amber">{keyword.note}</div>}
      {keyword.proposal !== null && (
        <Card size="xs" fill="accent" data-testid="keyword-proposal" className="flex flex-col gap-2">
          <label htmlFor="kw-tr" className="text-[12px] font-semibold text-accent">
            {`Keyword in ${language} (used for the article)`}
          </label>
          <Field
            id="kw-tr"
            type="text"
            value={keyword.proposal}
            onChange={(event) => keyword.setProposal(event.target.value)}
          />
          <button type="button" onClick={keyword.keepTypedKeyword} className={linkButton}>
            Use my original keyword instead
          </button>
        </Card>
      )}
      {screenshotsUsed(form) && (
        <LabelledControl id="hide" label="Screenshots of the presenter">
          <Select
            id="hide"
            value={form.hideFaces}
            options={hideFacesOptions}
            onChange={(value) => {
              set({ hideFaces: value as HideFaces });
              storeHideFaces(value as HideFaces);
            }}
          />
          <Field
            as="textarea"
            aria-label="Also hide"
            rows={2}
            maxLength={400}
            value={form.alsoHide}
            placeholder="Also hide something else? For example: the email address in the top right corner"
            onChange={(event) => set({ alsoHide: event.target.value })}
            className="mt-2 resize-y"
          />
        </LabelledControl>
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
    <Card size="md" fill="surface" line="faint" as="section" className="flex flex-col gap-5">
      <ContentTypeCards form={form} set={set} />
      <div className={row}>
        <LabelledControl id="mode" label="Who writes it">
          <Select
            id="mode"
            value={form.aiMode}
            options={aiModeOptions}
            onChange={(v) => set({ aiMode: v as AiMode })}
          />
        </LabelledControl>
        <LabelledControl id="format" label="Article type">
          <Select
            id="format"
            value={form.format}
            options={formatOptions}
            onChange={(v) => set({ format: v as ArticleFormat })}
          />
        </LabelledControl>
      </div>
      <div className={row}>
        <LabelledControl id="vlang" label="Language of the video">
          <Select
            id="vlang"
            value={form.videoLanguage}
            options={videoLanguageOptions}
            onChange={(v) => set({ videoLanguage: String(v) })}
          />
        </LabelledControl>
        <LabelledControl id="olang" label="Write the article in">
          <Select
            id="olang"
            value={form.articleLanguage}
            options={articleLanguageOptions}
            onChange={(v) => {
              set({ articleLanguage: String(v) });
              keyword.reset({ note: false });
            }}
          />
        </LabelledControl>
      </div>
      {weakLanguage && (
        <div className="text-[13px] text-amber">
          Local models write this language less well. Choose Qwen 2.5 (7B or larger) under AI Models, or use Cloud mode
          for the best result.
        </div>
      )}
      <LabelledControl id="len" label="Article length">
        <div className="flex items-center gap-2.5">
          <Select
            id="len"
            value={length.value}
            options={length.options}
            onChange={(v) => v !== "custom" && set({ length: String(v) })}
            className="flex-1"
          />
          <Field
            width="w-24"
            type="number"
            aria-label="Words"
            min={300}
            max={6000}
            step={100}
            value={form.length}
            onChange={(event) => set({ length: event.target.value })}
          />
          <span className="text-[13px] text-text-muted">words</span>
        </div>
      </LabelledControl>
      <BrandVoiceField form={form} onVoicePicked={props.onVoicePicked} />
      <button type="button" onClick={onToggle} className={linkButton} data-testid="customize">
        {open ? "− Hide customization" : customizeLabel(form)}
      </button>
      {open && <Customization form={form} set={set} keyword={keyword} />}
    </Card>
  );
}
