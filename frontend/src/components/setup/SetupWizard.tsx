"use client";
// The first-run wizard: a step bar, the current step and a button bar.
// Finish stores the choices and the default AI mode, marks setup complete
// and opens "/".
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useRouter } from "next/navigation";
import { useState } from "react";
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
    <div data-steps className="flex justify-center gap-6 py-4 bg-surface border-b border-b-border">
      {steps.map((name, index) => {
        const number = index + 1;
        const done = number < current;
        const active = number === current;
        return (
          <div key={name} data-step={name} className="flex items-center gap-2">
            <span
              className={`size-5 rounded-full grid place-items-center text-[10px] font-semibold ${done || active ? "bg-accent text-white" : "bg-surface-3 text-text-sub"}`}
            >
              {done ? <Icon name="check" size={10} color="#fff" /> : number}
            </span>
            <span className={`text-[12px] ${active ? "text-text font-medium" : "text-text-sub font-normal"}`}>
              {name}
            </span>
          </div>
        );
      })}
    </div>
  );
}

const mainButton = (blocked: boolean) =>
  `text-[14px] font-semibold py-2 px-5 rounded-xl border-none ${blocked ? "bg-surface-3 text-text-sub cursor-not-allowed" : "bg-accent text-white cursor-pointer"}`;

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
    <div data-page-part="setup" className="flex-1 min-h-0 flex flex-col">
      <StepBar steps={steps} current={step} />
      <div className="flex-1 min-h-0 overflow-y-auto">
        {step === 1 && (
          <SystemCheckStep
            report={report}
            loading={environment.isPending && environment.fetchStatus === "fetching"}
            recheck={() => void environment.refetch()}
          />
        )}
        {step === 2 && (
          <AiModeStep mode={mode} setMode={setMode} size={size} setSize={setSize} sidecars={report?.sidecars} />
        )}
        {step === 3 && <ModelsStep title="Download your models" tier={size} sidecars={report?.sidecars} />}
      </div>
      <div className="flex justify-between py-4 px-8 bg-surface border-t border-t-border">
        <button
          type="button"
          disabled={step === 1}
          onClick={() => setStep(step - 1)}
          className={`text-[14px] py-2 px-4 rounded-xl bg-surface-2 text-text-muted border border-border cursor-pointer ${step === 1 ? "invisible" : "visible"}`}
        >
          Back
        </button>
        <button
          type="button"
          data-main
          disabled={blocked || writing}
          onClick={() => (last ? void finish() : setStep(step + 1))}
          className={mainButton(blocked)}
        >
          {last ? "Finish" : "Continue"}
        </button>
      </div>
    </div>
  );
}
