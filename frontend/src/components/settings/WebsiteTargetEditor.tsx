"use client";
// Adds or edits one website target in five steps: a starting setup, the
// address, the login, the fields sent and the images. The secret is typed,
// sent once with a test or a save, and never shown.
import { type ReactNode, useState } from "react";
import { Field, monoText } from "@/components/frame";
import { Select } from "@/components/select";
import type { ExportTarget, SendResult } from "@/lib/bindings";
import { useSaveWebsiteTarget, useTestWebsiteTarget } from "@/lib/mutations";
import { EditorButtons, ErrorLine } from "./Boxes";
import { type ReceiverExample, receiverExamples } from "./examples";
import { failure, note, outlined, plain } from "./looks";
import {
  authOptions,
  formConfig,
  formSecret,
  imagesOptions,
  mappingOf,
  methodOptions,
  presetValues,
  renameField,
  resultLine,
  startForm,
  tickField,
  usesAuthHeader,
  type WebsiteForm,
  websiteFields,
  websitePresets,
} from "./website";

function Step({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="grid gap-1.5">
      <div className="text-[12px] font-medium">{title}</div>
      {children}
    </div>
  );
}

const code = "font-mono text-[12px]";

export function WebsiteTargetEditor({ target, onClose }: { target?: ExportTarget; onClose: () => void }) {
  const [form, setForm] = useState<WebsiteForm>(() => startForm(target));
  const [example, setExample] = useState<ReceiverExample | null>(null);
  const test = useTestWebsiteTarget();
  const save = useSaveWebsiteTarget();
  const set = (change: Partial<WebsiteForm>) => setForm((current) => ({ ...current, ...change }));
  const typed = (key: "name" | "url" | "auth_header" | "secret") => ({
    value: form[key],
    onChange: (e: { target: { value: string } }) => set({ [key]: e.target.value }),
  });
  const call = { id: target?.id ?? null, config: formConfig(form), secret: formSecret(form) };
  let secretHint = form.auth === "basic" ? "Password" : "Token or key";
  if (target) secretHint = "Saved. Type to replace it";

  return (
    <div data-editor="website" className="grid gap-4 pt-3">
      <Step title="1. Start from a setup">
        <div className="flex flex-wrap gap-1.5">
          {websitePresets.map((preset) => (
            <button
              key={preset.id}
              type="button"
              className={outlined}
              title={preset.tooltip}
              onClick={() => set(presetValues(preset))}
            >
              {preset.label}
            </button>
          ))}
        </div>
        <div className={note}>Pick the closest match. You can change everything below.</div>
      </Step>
      <Step title="2. Where to send it">
        <Field look="compact" aria-label="Name" placeholder="Name, e.g. My Next.js blog" {...typed("name")} />
        <div className="flex gap-2">
          <Select
            size="sm"
            ariaLabel="Method"
            className="w-[150px] shrink-0"
            value={form.method}
            options={methodOptions}
            onChange={(value) => set({ method: String(value) })}
          />
          <Field
            look="compact"

            aria-label="API address"
            placeholder="API address, e.g. https://blog.example.com/api/posts"
            {...typed("url")}
          />
        </div>
      </Step>
      <Step title="3. How your website checks who is sending">
        <div className="flex gap-2">
          <Select
            size="sm"
            ariaLabel="Authentication"
            className="w-55 shrink-0"
            value={form.auth}
            options={authOptions}
            onChange={(value) => set({ auth: String(value) })}
          />
          {usesAuthHeader(form.auth) && (
            <Field
              look="compact"

              aria-label={form.auth === "header" ? "Header name" : "Username"}
              placeholder={form.auth === "header" ? "Header name, e.g. X-API-Key" : "Username"}
              {...typed("auth_header")}
            />
          )}
        </div>
        {form.auth !== "none" && (
          <Field
            look="compact"

            type="password"
            autoComplete="off"
            aria-label="Secret"
            placeholder={secretHint}
            {...typed("secret")}
          />
        )}
      </Step>
      <Step title="4. What to send, and what your website calls it">
        <FieldList form={form} onFields={(fields) => set({ fields })} />
        <div className={note}>
          Use dots to nest, for example <span className={monoText}>data.attributes.title</span>.
        </div>
      </Step>
      <Step title="5. Images">
        <Select
          size="sm"
          ariaLabel="Images"
          value={form.images}
          options={imagesOptions}
          onChange={(value) => set({ images: String(value) })}
        />
        <div className={note}>
          The article refers to images by file name (for example <span className={monoText}>f00000500.jpg</span>). Your
          website saves the files and rewrites those links.
        </div>
      </Step>
      <EditorButtons
        test={{
          label: "Send a test article",
          pendingLabel: "Sending a test…",
          pending: test.isPending,
          onClick: () => test.mutate(call),
        }}
        saving={save.isPending}
        onSave={() => save.mutate({ ...call, name: form.name }, { onSuccess: onClose })}
        onCancel={onClose}
      >
        {(Object.keys(receiverExamples) as ReceiverExample[]).map((key) => (
          <button
            key={key}
            type="button"
            aria-pressed={example === key}
            className={plain("text-accent")}
            onClick={() => setExample((shown) => (shown === key ? null : key))}
          >
            {receiverExamples[key].button}
          </button>
        ))}
      </EditorButtons>
      {test.data && <ResultLine result={test.data} />}
      <ErrorLine text={failure(test.error) ?? failure(save.error)} />
      {example && (
        // A Tab stop of its own, so the keyboard can scroll its long lines.
        <pre
          data-example={example}
          role="region"
          aria-label={receiverExamples[example].button}
          tabIndex={0}
          className={`p-3 rounded-lg bg-[#0f172a] text-[#e2e8f0] overflow-x-auto ${code}`}
        >
          {receiverExamples[example].code}
        </pre>
      )}
    </div>
  );
}

function ResultLine({ result }: { result: SendResult }) {
  const line = resultLine(result);
  return (
    <p data-result={result.ok ? "ok" : "refused"} className={`text-[12px] ${result.ok ? "text-green" : "text-danger"}`}>
      {line.text}
      {line.note && <span className="text-text-sub">{line.note}</span>}
    </p>
  );
}

function FieldList({ form, onFields }: { form: WebsiteForm; onFields: (fields: WebsiteForm["fields"]) => void }) {
  return (
    <div className="border border-border rounded-lg overflow-hidden grid gap-px bg-border">
      {websiteFields.map((field) => {
        const mapping = mappingOf(form.fields, field.from);
        return (
          <div
            key={field.from}
            data-field={field.from}
            className="flex items-center gap-2 bg-white py-1.5 px-2.5 text-[12px]"
          >
            <input
              type="checkbox"
              aria-label={field.label}
              checked={mapping !== undefined}
              onChange={(e) => onFields(tickField(form.fields, field.from, e.target.checked))}
            />
            <span className="w-40 shrink-0 min-w-0">
              <span className="block text-text">{field.label}</span>
              <span className="block text-text-sub">{field.hint}</span>
            </span>
            <Field
              look="compact"
              className={mapping ? "opacity-100" : "opacity-40"}

              aria-label={`${field.label}: field name`}
              placeholder="field name"
              disabled={!mapping}
              value={mapping?.to ?? ""}
              onChange={(e) => onFields(renameField(form.fields, field.from, e.target.value))}
            />
          </div>
        );
      })}
    </div>
  );
}
