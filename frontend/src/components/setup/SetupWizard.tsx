"use client";
// The first-run wizard: a step bar, the current step and a button bar.
// Finish stores the choices and the default AI mode, marks setup complete
// and opens "/".
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useRouter } from "next/navigation";
import { type CSSProperties, useState } from "react";
import { Icon } from "@/components/frame";
import type { AiMode } from "@/lib/bindings";
import { queryKeys } from "@/lib/keys";
import { useSaveSettings } from "@/lib/mutations";
import { defaultsQuery, environmentQuery } from "@/lib/queries";
import { AiModeStep } from "./AiModeStep";
import { ModelsStep } from "./ModelsStep";
import { SystemCheckStep } from "./SystemCheckStep";
import { finishSettings, type ModelTier, wizardSteps } from "./wizard";

function StepBar({ steps, current }: { steps: string[]; current: number }) {
  return (
    <div
      data-steps
      style={{
        display: "flex",
        justifyContent: "center",
        gap: 24,
        padding: "16px 0",
        background: "var(--surface)",
        borderBottom: "1px solid var(--border)",
      }}
    >
      {steps.map((name, index) => {
        const number = index + 1;
        const done = number < current;
        const active = number === current;
        return (
          <div key={name} data-step={name} style={{ display: "flex", alignItems: "center", gap: 8 }}>
            <span
              style={{
                width: 20,
                height: 20,
                borderRadius: 999,
                display: "grid",
                placeItems: "center",
                fontSize: 10,
                fontWeight: 600,
                background: done || active ? "var(--accent)" : "var(--surface-3)",
                color: done || active ? "#fff" : "var(--text-sub)",
              }}
            >
              {done ? <Icon name="check" size={10} color="#fff" /> : number}
            </span>
            <span
              style={{
                fontSize: 12,
                color: active ? "var(--text)" : "var(--text-sub)",
                fontWeight: active ? 500 : 400,
              }}
            >
              {name}
            </span>
          </div>
        );
      })}
    </div>
  );
}

const mainButton = (blocked: boolean): CSSProperties => ({
  fontSize: 14,
  fontWeight: 600,
  padding: "8px 20px",
  borderRadius: 12,
  border: "none",
  background: blocked ? "var(--surface-3)" : "var(--accent)",
  color: blocked ? "var(--text-sub)" : "#fff",
  cursor: blocked ? "not-allowed" : "pointer",
});

export function SetupWizard() {
  const router = useRouter();
  const client = useQueryClient();
  const [step, setStep] = useState(1);
  const [mode, setMode] = useState<AiMode>("local");
  const [size, setSize] = useState<ModelTier>("standard");
  const [writing, setWriting] = useState(false);
  // The check runs again each time step 1 is shown, and on focus only there.
  const environment = useQuery({ ...environmentQuery(), subscribed: step === 1 });
  const saveSettings = useSaveSettings();
  const steps = wizardSteps(mode);
  const last = step === steps.length;
  const report = environment.data;
  const blocked = step === 1 && report?.pipeline_ready !== true;

  const finish = async () => {
    setWriting(true);
    try {
      const settings = finishSettings(mode, size, await client.fetchQuery(defaultsQuery()));
      await saveSettings.mutateAsync(settings);
      client.setQueryData(queryKeys.defaults(), settings.defaults);
      router.replace("/");
    } catch {
      // The wizard stays on its last step with the button enabled again.
      setWriting(false);
    }
  };

  return (
    <div data-page-part="setup" style={{ flex: 1, minHeight: 0, display: "flex", flexDirection: "column" }}>
      <StepBar steps={steps} current={step} />
      <div style={{ flex: 1, minHeight: 0, overflowY: "auto" }}>
        {step === 1 && (
          <SystemCheckStep
            report={report}
            loading={environment.isPending && environment.fetchStatus === "fetching"}
            recheck={() => void environment.refetch()}
          />
        )}
        {step === 2 && <AiModeStep mode={mode} setMode={setMode} size={size} setSize={setSize} />}
        {step === 3 && <ModelsStep title="Download your models" mode={mode} tier={size} sidecars={report?.sidecars} />}
      </div>
      <div
        style={{
          display: "flex",
          justifyContent: "space-between",
          padding: "16px 32px",
          background: "var(--surface)",
          borderTop: "1px solid var(--border)",
        }}
      >
        <button
          type="button"
          disabled={step === 1}
          onClick={() => setStep(step - 1)}
          style={{
            fontSize: 14,
            padding: "8px 16px",
            borderRadius: 12,
            background: "var(--surface-2)",
            color: "var(--text-muted)",
            border: "1px solid var(--border)",
            cursor: "pointer",
            visibility: step === 1 ? "hidden" : "visible",
          }}
        >
          Back
        </button>
        <button
          type="button"
          data-main
          disabled={blocked || writing}
          onClick={() => (last ? void finish() : setStep(step + 1))}
          style={mainButton(blocked)}
        >
          {last ? "Finish" : "Continue"}
        </button>
      </div>
    </div>
  );
}
