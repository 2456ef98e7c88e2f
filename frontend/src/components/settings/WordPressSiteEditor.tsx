"use client";
// Adds or edits one WordPress site. The application password is typed,
// sent once with a test or a save, and never shown; an empty field keeps
// the stored one.
import { useState } from "react";
import { Field, monoText } from "@/components/frame";
import { rowStatus } from "@/components/providers/presets";
import type { ExportTarget } from "@/lib/bindings";
import { useSaveWordpressTarget, useTestWordpressTarget } from "@/lib/mutations";
import { EditorButtons } from "./Boxes";
import { note } from "./looks";

export function WordPressSiteEditor({ target: site, onClose }: { target?: ExportTarget; onClose: () => void }) {
  const [form, setForm] = useState({
    name: site?.name ?? "",
    baseUrl: site?.base_url ?? "",
    username: site?.username ?? "",
    password: "",
  });
  const test = useTestWordpressTarget();
  const save = useSaveWordpressTarget();
  const set = (key: keyof typeof form) => (e: { target: { value: string } }) =>
    setForm((current) => ({ ...current, [key]: e.target.value }));
  const target = {
    id: site?.id ?? null,
    baseUrl: form.baseUrl,
    username: form.username,
    appPassword: form.password === "" ? null : form.password,
  };
  const status = rowStatus(test.error, save.error, test.data);
  return (
    <div data-editor="wordpress" className="grid gap-2 pt-3">
      <Field
        look="compact"

        aria-label="Name"
        placeholder="Name (optional), e.g. My blog"
        value={form.name}
        onChange={set("name")}
      />
      <Field
        look="compact"

        aria-label="Site address"
        placeholder="Site address, e.g. https://blog.example.com"
        value={form.baseUrl}
        onChange={set("baseUrl")}
      />
      <div className="flex gap-2">
        <Field
          look="compact"

          aria-label="WordPress username"
          placeholder="WordPress username"
          value={form.username}
          onChange={set("username")}
        />
        <Field
          look="compact"

          type="password"
          autoComplete="off"
          aria-label="Application password"
          placeholder={site ? "Password saved. Type to replace" : "Application password"}
          value={form.password}
          onChange={set("password")}
        />
      </div>
      <div className={note}>
        Use an application password, not your login password: in WordPress open Users → Profile → Application Passwords,
        create one and paste it here. It is stored in your system keychain.
      </div>
      <EditorButtons
        test={{ label: "Test", pendingLabel: "Testing…", pending: test.isPending, onClick: () => test.mutate(target) }}
        saving={save.isPending}
        onSave={() => save.mutate({ ...target, name: form.name }, { onSuccess: onClose })}
        onCancel={onClose}
      >
        {status && (
          <span
            data-status={status.tone}
            role={status.tone === "danger" ? "alert" : "status"}
            className={`text-[12px] ${monoText} ${status.tone === "danger" ? "text-danger" : "text-text-sub"}`}
          >
            {status.text}
          </span>
        )}
      </EditorButtons>
    </div>
  );
}
