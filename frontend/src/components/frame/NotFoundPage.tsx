"use client";
// The page for a path that matches no route.
import { useEffect } from "react";

// The page's own colours: black on white, white on black in a dark scheme;
// its own area too, which the frame would otherwise paint light under the
// dark scheme's white text.
const ownStyle = `body,.qy-404{color:#000;background:#fff;margin:0}.qy-404-code{border-right:1px solid rgba(0,0,0,.3)}
@media (prefers-color-scheme:dark){body,.qy-404{color:#fff;background:#000}.qy-404-code{border-right:1px solid rgba(255,255,255,.3)}}`;

export const notFoundTitle = "404: This page could not be found.";

export function NotFoundPage() {
  // The route's own metadata writes its title after hydration, so the
  // page's title is kept while it is shown.
  useEffect(() => {
    const before = document.title;
    const keep = () => {
      if (document.title !== notFoundTitle) document.title = notFoundTitle;
    };
    keep();
    const watch = new MutationObserver(keep);
    watch.observe(document.head, { childList: true, subtree: true, characterData: true });
    return () => {
      watch.disconnect();
      document.title = before;
    };
  }, []);
  return (
    <main
      data-page="not-found"
      className="qy-page qy-404 font-system h-full flex flex-col items-center justify-center text-center"
    >
      <style dangerouslySetInnerHTML={{ __html: ownStyle }} />
      <div className="flex items-center">
        <h1 className="qy-404-code inline-block mr-5 pr-[23px] text-[24px] font-medium leading-[49px] align-top">
          404
        </h1>
        <h2 className="text-[14px] font-normal leading-[49px]">This page could not be found.</h2>
      </div>
    </main>
  );
}
