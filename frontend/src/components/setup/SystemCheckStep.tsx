"use client";
// Step 1: the environment check's tools and disk, its problems, and a
// button to check again.
import { useIsFetching } from "@tanstack/react-query";
import { Badge, monoText } from "@/components/frame";
import type { EnvironmentReport, SidecarStatus } from "@/lib/bindings";
import { queryKeys } from "@/lib/keys";
import { diskLine, diskLow, toolName } from "./wizard";
import { column, heading, intro } from "./styles";

function CheckRow({ name, detail, badge, ok }: { name: string; detail: string; badge: string; ok: boolean }) {
  return (
    <div
      data-row={name}
      style={{ display: "flex", alignItems: "center", gap: 12, padding: "12px 16px", background: "var(--surface-2)" }}
    >
      <div style={{ flex: 1, minWidth: 0 }}>
        <div style={{ fontSize: 14, fontWeight: 500, color: "#111112" }}>{name}</div>
        <div
          style={{
            ...monoText,
            fontSize: 12,
            color: "var(--text-sub)",
            whiteSpace: "nowrap",
            overflow: "hidden",
            textOverflow: "ellipsis",
          }}
        >
          {detail}
        </div>
      </div>
      <span style={{ flexShrink: 0 }}>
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
        style={{ borderRadius: 16, border: "1px solid var(--border)", overflow: "hidden", display: "grid", gridTemplateColumns: "minmax(0, 1fr)", gap: 1, background: "var(--border)" }}
      >
        {report.sidecars.map((tool) => (
          <ToolRow key={tool.sidecar} tool={tool} />
        ))}
        <CheckRow name="Disk space" detail={diskLine(report.disk)} badge={low ? "Low" : "OK"} ok={!low} />
      </div>
      {report.problems.length > 0 && (
        <div
          data-check="problems"
          style={{
            marginTop: 16,
            padding: 16,
            borderRadius: 16,
            fontSize: 14,
            background: "var(--accent-dim)",
            border: "1px solid var(--accent)",
            color: "var(--text)",
            display: "grid",
            gap: 4,
          }}
        >
          {report.problems.map((problem) => (
            <p key={problem} style={{ margin: 0 }}>
              {problem}
            </p>
          ))}
        </div>
      )}
    </>
  );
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
    <div style={column}>
      <h1 style={heading}>Checking your computer</h1>
      <p style={intro}>Quillory makes sure everything it needs is installed and working before you start.</p>
      {loading && <p style={{ fontSize: 14, color: "var(--text-sub)" }}>Checking…</p>}
      {report && (
        <>
          <Report report={report} />
          <button
            type="button"
            onClick={recheck}
            style={{
              marginTop: 16,
              fontSize: 12,
              padding: "6px 12px",
              borderRadius: 8,
              border: "none",
              background: "var(--surface-3)",
              color: "var(--text-muted)",
              cursor: "pointer",
            }}
          >
            {checking ? "Checking…" : "Check again"}
          </button>
        </>
      )}
    </div>
  );
}
