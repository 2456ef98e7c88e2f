"use client";
// Adds or edits one website target in five steps: a starting setup, the
// address, the login, the fields sent and the images. The secret is typed,
// sent once with a test or a save, and never shown.
import { type CSSProperties, type ReactNode, useState } from "react";
import { monoText } from "@/components/frame";
import { Select } from "@/components/select";
import type { ExportTarget, SendResult } from "@/lib/bindings";
import { useSaveWebsiteTarget, useTestWebsiteTarget } from "@/lib/mutations";
import { EditorButtons, ErrorLine } from "./Boxes";
import { type ReceiverExample, receiverExamples } from "./examples";
import { failure, input, note, outlined, plain } from "./looks";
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
    <div style={{ display: "grid", gap: 6 }}>
      <div style={{ fontSize: 12, fontWeight: 500 }}>{title}</div>
      {children}
    </div>
  );
}

const code: CSSProperties = { ...monoText, fontSize: 12 };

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
    <div data-editor="website" style={{ display: "grid", gap: 16, paddingTop: 12 }}>
      <Step title="1. Start from a setup">
        <div style={{ display: "flex", flexWrap: "wrap", gap: 6 }}>
          {websitePresets.map((preset) => (
            <button key={preset.id} type="button" style={outlined} title={preset.tooltip} onClick={() => set(presetValues(preset))}>
              {preset.label}
            </button>
          ))}
        </div>
        <div style={note}>Pick the closest match. You can change everything below.</div>
      </Step>
      <Step title="2. Where to send it">
        <input style={input} aria-label="Name" placeholder="Name, e.g. My Next.js blog" {...typed("name")} />
        <div style={{ display: "flex", gap: 8 }}>
          <Select
            size="sm"
            ariaLabel="Method"
            style={{ width: 150, flexShrink: 0 }}
            value={form.method}
            options={methodOptions}
            onChange={(value) => set({ method: String(value) })}
          />
          <input style={input} aria-label="API address" placeholder="API address, e.g. https://blog.example.com/api/posts" {...typed("url")} />
        </div>
      </Step>
      <Step title="3. How your website checks who is sending">
        <div style={{ display: "flex", gap: 8 }}>
          <Select
            size="sm"
            ariaLabel="Authentication"
            style={{ width: 220, flexShrink: 0 }}
            value={form.auth}
            options={authOptions}
            onChange={(value) => set({ auth: String(value) })}
          />
          {usesAuthHeader(form.auth) && (
            <input
              style={input}
              aria-label={form.auth === "header" ? "Header name" : "Username"}
              placeholder={form.auth === "header" ? "Header name, e.g. X-API-Key" : "Username"}
              {...typed("auth_header")}
            />
          )}
        </div>
        {form.auth !== "none" && (
          <input style={input} type="password" autoComplete="off" aria-label="Secret" placeholder={secretHint} {...typed("secret")} />
        )}
      </Step>
      <Step title="4. What to send, and what your website calls it">
        <FieldList form={form} onFields={(fields) => set({ fields })} />
        <div style={note}>
          Use dots to nest, for example <span style={monoText}>data.attributes.title</span>.
        </div>
      </Step>
      <Step title="5. Images">
        <Select size="sm" ariaLabel="Images" value={form.images} options={imagesOptions} onChange={(value) => set({ images: String(value) })} />
        <div style={note}>
          The article refers to images by file name (for example <span style={monoText}>f00000500.jpg</span>). Your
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
            style={plain("var(--accent)")}
            onClick={() => setExample((shown) => (shown === key ? null : key))}
          >
            {receiverExamples[key].button}
          </button>
        ))}
      </EditorButtons>
      {test.data && <ResultLine result={test.data} />}
      <ErrorLine text={failure(test.error) ?? failure(save.error)} />
      {example && (
        <pre
          data-example={example}
          style={{
            ...code,
            margin: 0,
            padding: 12,
            borderRadius: 8,
            background: "#0f172a",
            color: "#e2e8f0",
            overflowX: "auto",
          }}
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
    <p data-result={result.ok ? "ok" : "refused"} style={{ fontSize: 12, margin: 0, color: result.ok ? "var(--green)" : "var(--danger)" }}>
      {line.text}
      {line.note && <span style={{ color: "var(--text-sub)" }}>{line.note}</span>}
    </p>
  );
}

function FieldList({ form, onFields }: { form: WebsiteForm; onFields: (fields: WebsiteForm["fields"]) => void }) {
  return (
    <div style={{ border: "1px solid var(--border)", borderRadius: 8, overflow: "hidden", display: "grid", gap: 1, background: "var(--border)" }}>
      {websiteFields.map((field) => {
        const mapping = mappingOf(form.fields, field.from);
        return (
          <div
            key={field.from}
            data-field={field.from}
            style={{ display: "flex", alignItems: "center", gap: 8, background: "#fff", padding: "6px 10px", fontSize: 12 }}
          >
            <input
              type="checkbox"
              aria-label={field.label}
              checked={mapping !== undefined}
              onChange={(e) => onFields(tickField(form.fields, field.from, e.target.checked))}
            />
            <span style={{ width: 160, flexShrink: 0, minWidth: 0 }}>
              <span style={{ display: "block", color: "var(--text)" }}>{field.label}</span>
              <span style={{ display: "block", color: "var(--text-sub)" }}>{field.hint}</span>
            </span>
            <input
              style={{ ...input, opacity: mapping ? 1 : 0.4 }}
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
