"use client";
// The small notices that follow from the AI mode and what is set up.
import Link from "next/link";
import type { AiMode } from "@/lib/bindings";
import { useAiSettings, useLocalModels } from "@/lib/queries";

const line = "text-[13px] text-accent leading-[1.5]";
const link = "text-accent font-semibold";

/** Why an article would get no pictures, or nothing. */
export function PicturesNotice({ aiMode }: { aiMode: AiMode }) {
  const settings = useAiSettings();
  if (aiMode === "local") {
    return (
      <div className={line}>
        Pictures are made in the cloud, so in Local mode this article will have no pictures. Choose
        another mode to get them.
      </div>
    );
  }
  if (!settings.isSuccess) return null;
  if (settings.data.providers.some((provider) => provider.config.kind === "open_ai" && provider.has_key)) return null;
  return (
    <div className={line}>
      No OpenAI key is connected, so this article will have no pictures.{" "}
      <Link href="/models" className={link}>
        Connect OpenAI in AI Models
      </Link>{" "}
      (about 1–2 cents a picture, 3 pictures by default).
    </div>
  );
}

/** The writing-model and cloud-provider lines. */
export function SetupNotices({ aiMode }: { aiMode: AiMode }) {
  const models = useLocalModels();
  const settings = useAiSettings();
  const noWriter =
    aiMode === "local" &&
    models.isSuccess &&
    !models.data.models.some((model) => model.role === "writing" && model.status === "installed");
  const noProvider =
    aiMode !== "local" &&
    settings.isSuccess &&
    !settings.data.providers.some((provider) => provider.has_key || !provider.config.requires_key);
  return (
    <>
      {noWriter && (
        <div className={line}>
          No writing model on this computer yet.{" "}
          <Link href="/models" className={link}>
            Download one for free in AI Models
          </Link>
          .
        </div>
      )}
      {noProvider && (
        <div className={line}>
          No cloud provider connected yet.{" "}
          <Link href="/models" className={link}>
            Connect one in AI Models
          </Link>
          .
        </div>
      )}
    </>
  );
}
