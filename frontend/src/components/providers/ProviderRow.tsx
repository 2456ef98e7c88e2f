"use client";
// One cloud provider preset: its connection state, and a panel to type a
// key, load and choose a model, test, save or disconnect.
import { type CSSProperties, useEffect, useMemo, useState } from "react";
import { Badge, monoText } from "@/components/frame";
import { Select, type SelectOption } from "@/components/select";
import { useRemoveProvider, useSaveProvider, useSetDefaultCloudProvider, useTestProvider } from "@/lib/mutations";
import { useAiSettings } from "@/lib/queries";
import {
  currentModel,
  defaultChoice,
  type ProviderPreset,
  providerPresets,
  type RowForm,
  rowConfig,
  rowKey,
  rowStatus,
  storedProvider,
  testsOnOpen,
} from "./presets";
import { type ModelChoice, rankModelChoices } from "./rank";

const input: CSSProperties = {
  fontSize: 12,
  background: "#fff",
  border: "1px solid var(--border-strong)",
  borderRadius: 8,
  padding: "6px 10px",
  width: "100%",
};
const small: CSSProperties = { fontSize: 12, padding: "6px 12px", borderRadius: 8, fontWeight: 500, cursor: "pointer" };
const outlined: CSSProperties = { ...small, background: "transparent", border: "1px solid var(--border-strong)", color: "var(--text)" };
const tinted: CSSProperties = { ...small, background: "var(--accent-dim)", border: "1px solid var(--accent)", color: "var(--accent)" };

function chooserOptions(choices: readonly ModelChoice[], value: string): SelectOption[] {
  const options: SelectOption[] = choices.map((entry) => ({
    value: entry.id,
    label: entry.label,
    hint: entry.note || undefined,
    badge: entry.badge === "best" ? "Recommended" : undefined,
  }));
  if (value !== "" && !choices.some((entry) => entry.id === value)) options.push({ value, label: value });
  return options;
}

export function ProviderRow({ preset }: { preset: ProviderPreset }) {
  const settings = useAiSettings().data;
  const stored = storedProvider(settings, preset.id);
  const [open, setOpen] = useState(false);
  const [form, setForm] = useState<RowForm>({ key: "", model: "", address: "", parallel: "" });
  const test = useTestProvider();
  const save = useSaveProvider();
  const remove = useRemoveProvider();
  const makeDefault = useSetDefaultCloudProvider();
  const lastTest = test.data;
  const choices = useMemo(
    () => rankModelChoices(lastTest?.ok ? lastTest.models : [], preset.kind),
    [lastTest, preset.kind],
  );
  const storedModel = stored?.config.model ?? "";

  // A new list picks a model when none is chosen or stored.
  useEffect(() => {
    if (choices.length > 0 && form.model === "" && storedModel === "") {
      setForm((f) => ({ ...f, model: defaultChoice(choices) }));
    }
    // Only a change of the list's length picks again.
  }, [choices.length]);

  const runTest = () => test.mutate({ config: rowConfig(preset, stored, form, choices), apiKey: rowKey(form) });
  const toggle = () => {
    if (!open && testsOnOpen(stored, { result: lastTest, pending: test.isPending, failed: test.isError })) runTest();
    setOpen(!open);
  };
  const runSave = () => {
    const hadDefault = settings?.default_cloud_provider != null;
    save.mutate(
      { config: rowConfig(preset, stored, form, choices), apiKey: rowKey(form) },
      {
        onSuccess: () => {
          setForm((f) => ({ ...f, key: "" }));
          setOpen(false);
          if (!hadDefault) makeDefault.mutate(preset.id);
        },
      },
    );
  };

  const isDefault = stored !== undefined && settings?.default_cloud_provider === preset.id;
  const status = rowStatus(test.error, save.error, lastTest);
  const value = currentModel(form, stored);
  const setModel = (model: string) => setForm((f) => ({ ...f, model }));
  let subline = preset.detail;
  if (stored) subline = (stored.config.model || "no model chosen") + (stored.key_hint ? ` · key ${stored.key_hint}` : "");

  return (
    <div data-provider={preset.id} style={{ background: "var(--surface-2)" }}>
      <div style={{ display: "flex", alignItems: "center", gap: 8, padding: "12px 16px" }}>
        <div style={{ flex: 1, minWidth: 0 }}>
          <div style={{ display: "flex", alignItems: "center", gap: 8, fontSize: 14, fontWeight: 500 }}>
            {preset.name}
            {preset.id === "anthropic" && (
              <span
                style={{
                  fontSize: 10,
                  fontWeight: 600,
                  borderRadius: 999,
                  padding: "1px 8px",
                  background: "var(--accent-soft, #e6f0ff)",
                  color: "var(--accent, #1d4ed8)",
                }}
              >
                Recommended
              </span>
            )}
          </div>
          <div data-subline style={{ ...monoText, fontSize: 12, color: "var(--text-sub)" }}>
            {subline}
          </div>
        </div>
        {stored ? (
          <Badge label={isDefault ? "Default" : "Connected"} color="var(--green)" />
        ) : (
          <Badge label="Not connected" color="var(--text-sub)" />
        )}
        {stored && !isDefault && (
          <button type="button" style={outlined} onClick={() => makeDefault.mutate(preset.id)}>
            Make default
          </button>
        )}
        <button type="button" style={tinted} aria-expanded={open} onClick={toggle}>
          {stored ? "Model & key" : "Connect"}
        </button>
      </div>
      {open && (
        <div data-panel style={{ display: "grid", gap: 8, padding: "0 16px 16px" }}>
          {preset.asksAddress && (
            <input
              style={input}
              aria-label="Server address"
              placeholder="Base URL, e.g. http://localhost:11434/v1"
              value={form.address}
              onChange={(e) => setForm((f) => ({ ...f, address: e.target.value }))}
            />
          )}
          <input
            style={input}
            type="password"
            aria-label="API key"
            autoComplete="off"
            placeholder={stored?.has_key ? "Key saved. Type to replace it" : "API key"}
            value={form.key}
            onChange={(e) => setForm((f) => ({ ...f, key: e.target.value }))}
          />
          <div style={{ display: "flex", gap: 8, alignItems: "center" }}>
            <div style={{ flex: 1, minWidth: 0 }}>
              {choices.length > 0 ? (
                <Select
                  size="sm"
                  ariaLabel="Model"
                  value={value}
                  options={chooserOptions(choices, value)}
                  onChange={(chosen) => setModel(String(chosen))}
                />
              ) : (
                <input
                  style={input}
                  aria-label="Model"
                  placeholder="Model (press “Load models” to see the list)"
                  value={value}
                  onChange={(e) => setModel(e.target.value)}
                />
              )}
            </div>
            <button type="button" style={outlined} disabled={test.isPending} onClick={runTest}>
              {test.isPending ? "Loading…" : choices.length > 0 ? "Refresh" : "Load models"}
            </button>
          </div>
          <input
            style={input}
            inputMode="numeric"
            aria-label="Requests at once"
            placeholder={`Requests at once: ${stored?.config.parallel_calls ?? "automatic"}`}
            value={form.parallel}
            onChange={(e) => setForm((f) => ({ ...f, parallel: e.target.value }))}
          />
          {choices.length > 0 && (
            <div style={{ fontSize: 12, color: "var(--text-sub)" }}>
              The list shows the models your account can use, with the best one for writing article text marked. New
              models appear here automatically.
            </div>
          )}
          <div style={{ display: "flex", gap: 8, alignItems: "center" }}>
            <button
              type="button"
              disabled={save.isPending}
              onClick={runSave}
              style={{ ...small, border: "none", background: "var(--accent)", color: "#fff" }}
            >
              {save.isPending ? "Saving…" : "Save"}
            </button>
            {stored && (
              <button
                type="button"
                onClick={() => remove.mutate(preset.id)}
                style={{ ...small, border: "none", background: "transparent", color: "var(--accent)" }}
              >
                Disconnect
              </button>
            )}
            {status && (
              <span
                data-status={status.tone}
                style={{ ...monoText, fontSize: 12, color: status.tone === "danger" ? "var(--danger)" : "var(--text-sub)" }}
              >
                {status.text}
              </span>
            )}
          </div>
        </div>
      )}
    </div>
  );
}

export function ProviderRows() {
  return (
    <div
      style={{ borderRadius: 16, border: "1px solid var(--border)", overflow: "hidden", display: "grid", gridTemplateColumns: "minmax(0, 1fr)", gap: 1, background: "var(--border)" }}
    >
      {providerPresets.map((preset) => (
        <ProviderRow key={preset.id} preset={preset} />
      ))}
    </div>
  );
}
