"use client";
// The frame around every page: title bar, the update banner's place, the
// sidebar and the page area. It also sends a user who has not finished
// setup to the wizard. While the flag is being read nobody is sent, and
// until it lets the user stay the sidebar and page are not shown (drawn
// while it is read), so a first start opens on the wizard without a glimpse
// of the page it leaves; a flag that cannot be read shows the page.
import { usePathname, useRouter } from "next/navigation";
import { type ReactNode, useEffect, useState } from "react";
import { useSetupComplete } from "@/lib/queries";
import { useUpdateSchedule } from "@/lib/updater";
import { NotFoundPage } from "./NotFoundPage";
import { knownRoute, normalPath, sentToSetup, sidebarHidden } from "./paths";
import { Sidebar } from "./Sidebar";
import { TitleBar } from "./TitleBar";
import { UpdateBanner } from "./UpdateBanner";

// The embedded site answers a path it lacks with the start page's HTML,
// while the router reports the address's own path. The first render draws
// what that HTML holds (the start page) so that hydration matches; once
// mounted, the frame shows the address's path with the not-found page.
function useShownPath(): { path: string; missing: boolean } {
  const routerPath = normalPath(usePathname());
  const [mounted, setMounted] = useState(false);
  useEffect(() => setMounted(true), []);
  const known = knownRoute(routerPath);
  if (!mounted && !known) return { path: "/", missing: false };
  return { path: routerPath, missing: !known };
}

const contentId = "content";

// The first Tab stop: past the title bar and the sidebar to the page. It
// moves the focus itself, so the address keeps no fragment.
function SkipLink() {
  return (
    <a
      href={`#${contentId}`}
      onClick={(event) => {
        event.preventDefault();
        document.getElementById(contentId)?.focus();
      }}
      className="sr-only focus:not-sr-only focus:fixed focus:top-2 focus:left-2 focus:z-[2000] focus:py-2 focus:px-3 focus:rounded-lg focus:bg-surface focus:text-accent focus:text-[14px] focus:font-medium focus:shadow-lg"
    >
      Skip to content
    </a>
  );
}

export function AppShell({ children }: { children: ReactNode }) {
  const { path, missing } = useShownPath();
  const router = useRouter();
  const setup = useSetupComplete();
  const flag = setup.isError ? null : (setup.data ?? null);
  const away = sentToSetup(flag, path);
  const unseen = away || (setup.isPending && !path.startsWith("/setup"));
  useUpdateSchedule();

  useEffect(() => {
    // A replacement, so Back does not return to the page the user was sent from.
    if (away) router.replace("/setup");
  }, [away, router]);

  const sidebar = !sidebarHidden(path);
  return (
    <div className="h-screen flex flex-col overflow-hidden">
      {sidebar && <SkipLink />}
      <TitleBar path={path} />
      <UpdateBanner />
      <div className={`flex-1 min-h-0 flex ${unseen ? "invisible" : ""}`}>
        {sidebar && <Sidebar path={path} />}
        <div
          id={contentId}
          tabIndex={-1}
          data-testid="page-area"
          className="flex-1 min-w-0 flex flex-col overflow-hidden bg-bg outline-none"
        >
          {away ? null : missing ? <NotFoundPage /> : children}
        </div>
      </div>
    </div>
  );
}
