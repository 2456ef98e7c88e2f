"use client";
// One cloud provider preset: its connection state, and a panel to type a
// key, load and choose a model, test, save or disconnect.
import { useEffect, useMemo, useState } from "react";
import { Badge, Field, monoText } from "@/components/frame";
import { Select, type SelectOption } from "@/components/select";
import { useRemoveProvider, useSaveProvider, useSetDefaultCloudProvider, useTestProvider } from "@/lib/mutations";
import { useAiSettings } from "@/lib/queries";
import {
  currentModel,
  defaultChoice,
  keyMovedNote,
  type ProviderPreset,
  providerPresets,
  type RowForm,
  rowConfig,
  rowKey,
  rowStatus,
  savedAddress,
  storedProvider,
  testsOnOpen,
} from "./presets";
import { type ModelChoice, rankModelChoices } from "./rank";

const small = "text-[12px] py-1.5 px-3 rounded-lg font-medium cursor-pointer";
const outlined = `${small} bg-transparent border border-border-strong text-text`;
const tinted = `${small} bg-accent-dim border border-accent text-accent`;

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
    if (!open && form.address === "") setForm((f) => ({ ...f, address: savedAddress(stored) }));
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
  const keyMoved = keyMovedNote(stored, form);
  const setModel = (model: string) => setForm((f) => ({ ...f, model }));
  let subline = preset.detail;
  if (stored)
    subline = (stored.config.model || "no model chosen") + (stored.key_hint ? ` · key ${stored.key_hint}` : "");

  return (
    <div data-provider={preset.id} className="bg-surface-2">
      <div className="flex items-center gap-2 py-3 px-4">
        <div className="flex-1 min-w-0">
          <div className="flex items-center gap-2 text-[14px] font-medium">
            {preset.name}
            {preset.id === "anthropic" && (
              <span className="text-[10px] font-semibold rounded-full py-px px-2 text-accent bg-[#e6f0ff]">
                Recommended
              </span>
            )}
          </div>
          <div data-subline className={`text-[12px] text-text-sub ${monoText}`}>
            {subline}
          </div>
        </div>
        {stored ? (
          <Badge label={isDefault ? "Default" : "Connected"} color="var(--green)" />
        ) : (
          <Badge label="Not connected" color="var(--text-sub)" />
        )}
        {stored && !isDefault && (
          <button type="button" className={outlined} onClick={() => makeDefault.mutate(preset.id)}>
            Make default
          </button>
        )}
        <button type="button" className={tinted} aria-expanded={open} onClick={toggle}>
          {stored ? "Model & key" : "Connect"}
        </button>
      </div>
      {open && (
        <div data-panel className="grid gap-2 pb-4 px-4">
          {preset.asksAddress && (
            <Field
              look="compact"

              aria-label="Server address"
              placeholder="Base URL, e.g. http://localhost:11434/v1"
              value={form.address}
              onChange={(e) => setForm((f) => ({ ...f, address: e.target.value }))}
            />
          )}
          <Field
            look="compact"

            type="password"
            aria-label="API key"
            autoComplete="off"
            placeholder={stored?.has_key && !keyMoved ? "Key saved. Type to replace it" : "API key"}
            value={form.key}
            onChange={(e) => setForm((f) => ({ ...f, key: e.target.value }))}
          />
          {keyMoved && (
            <div data-key-moved className="text-[12px] text-danger">
              {keyMoved}
            </div>
          )}
          <div className="flex gap-2 items-center">
            <div className="flex-1 min-w-0">
              {choices.length > 0 ? (
                <Select
                  size="sm"
                  ariaLabel="Model"
                  value={value}
                  options={chooserOptions(choices, value)}
                  onChange={(chosen) => setModel(String(chosen))}
                />
              ) : (
                <Field
                  look="compact"

                  aria-label="Model"
                  placeholder="Model (press “Load models” to see the list)"
                  value={value}
                  onChange={(e) => setModel(e.target.value)}
                />
              )}
            </div>
            <button type="button" className={outlined} disabled={test.isPending} onClick={runTest}>
              {test.isPending ? "Loading…" : choices.length > 0 ? "Refresh" : "Load models"}
            </button>
          </div>
          <Field
            look="compact"
            inputMode="numeric"
            aria-label="Requests at once"
            placeholder={`Requests at once: ${stored?.config.parallel_calls ?? "automatic"}`}
            value={form.parallel}
            onChange={(e) => setForm((f) => ({ ...f, parallel: e.target.value }))}
          />
          {choices.length > 0 && (
            <div className="text-[12px] text-text-sub">
              The list shows the models your account can use, with the best one for writing article text marked. New
              models appear here automatically.
            </div>
          )}
          <div className="flex gap-2 items-center">
            <button
              type="button"
              disabled={save.isPending}
              onClick={runSave}
              className={`border-none bg-accent text-white ${small}`}
            >
              {save.isPending ? "Saving…" : "Save"}
            </button>
            {stored && (
              <button
                type="button"
                onClick={() => remove.mutate(preset.id)}
                className={`border-none bg-transparent text-accent ${small}`}
              >
                Disconnect
              </button>
            )}
            {status && (
              <span
                data-status={status.tone}
                className={`text-[12px] ${monoText} ${status.tone === "danger" ? "text-danger" : "text-text-sub"}`}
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
    <div className="rounded-2xl border border-border overflow-hidden grid grid-cols-[minmax(0,1fr)] gap-px bg-border">
      {providerPresets.map((preset) => (
        <ProviderRow key={preset.id} preset={preset} />
      ))}
    </div>
  );
}
