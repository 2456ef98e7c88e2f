"use client";
// Step 1: the environment check's tools and disk, its problems, and a
// button to check again.
import { useIsFetching } from "@tanstack/react-query";
import { Badge, Card, counted, monoText } from "@/components/frame";
import { listBox } from "@/components/models";
import type { EnvironmentReport, SidecarStatus } from "@/lib/bindings";
import { queryKeys } from "@/lib/keys";
import { diskLine, diskLow, toolName } from "./wizard";
import { column, heading, intro } from "./styles";

function CheckRow({ name, detail, badge, ok }: { name: string; detail: string; badge: string; ok: boolean }) {
  return (
    <div data-row={name} className="flex items-center gap-3 py-3 px-4 bg-surface-2">
      <div className="flex-1 min-w-0">
        <div className="text-[14px] font-medium text-text">{name}</div>
        <div className={`text-[12px] text-text-sub truncate ${monoText}`}>{detail}</div>
      </div>
      <span className="shrink-0">
        <Badge label={badge} color={ok ? "var(--green)" : "var(--red)"} />
      </span>
    </div>
  );
}

function ToolRow({ tool }: { tool: SidecarStatus }) {
  const { health } = tool;
  const name = toolName(tool.sidecar);
  if (health.state === "ok") return <CheckRow name={name} detail={health.version} badge="Ready" ok />;
  if (health.state === "missing")
    return <CheckRow name={name} detail="Not found in this installation" badge="Missing" ok={false} />;
  return <CheckRow name={name} detail={health.reason} badge="Problem" ok={false} />;
}

function Report({ report }: { report: EnvironmentReport }) {
  const low = diskLow(report.problems);
  return (
    <>
      <div
        data-check="list"
        className={listBox}
      >
        {report.sidecars.map((tool) => (
          <ToolRow key={tool.sidecar} tool={tool} />
        ))}
        <CheckRow name="Disk space" detail={diskLine(report.disk)} badge={low ? "Low" : "OK"} ok={!low} />
      </div>
      {report.problems.length > 0 && (
        <Card
          size="lg"
          fill="accent"
          line="accent"
          data-check="problems"
          className="mt-4 text-[14px] text-text grid gap-1"
        >
          {report.problems.map((problem) => (
            <p key={problem}>{problem}</p>
          ))}
        </Card>
      )}
    </>
  );
}

// What a screen reader hears once a check ends: whether anything needs the user.
function checkSummary(report: EnvironmentReport): string {
  const failing = report.sidecars.filter((tool) => tool.health.state !== "ok").length + (diskLow(report.problems) ? 1 : 0);
  if (failing === 0 && report.problems.length === 0) return "Check done: everything is ready.";
  return `Check done: ${counted(Math.max(failing, 1), "item")} to look at.`;
}

export function SystemCheckStep({
  report,
  loading,
  recheck,
}: {
  report: EnvironmentReport | undefined;
  loading: boolean;
  recheck: () => void;
}) {
  const checking = useIsFetching({ queryKey: queryKeys.environment() }) > 0;
  return (
    <div className={column}>
      <h1 className={heading}>Checking your computer</h1>
      <p className={intro}>Quillory makes sure everything it needs is installed and working before you start.</p>
      <div role="status">
        {loading && <p className="text-[14px] text-text-sub">Checking…</p>}
        <span className="sr-only">{report && !checking ? checkSummary(report) : ""}</span>
      </div>
      {report && (
        <>
          <Report report={report} />
          <button
            type="button"
            onClick={recheck}
            className="mt-4 text-[12px] py-1.5 px-3 rounded-lg border-none bg-surface-3 text-text-muted cursor-pointer"
          >
            {checking ? "Checking…" : "Check again"}
          </button>
        </>
      )}
    </div>
  );
}
