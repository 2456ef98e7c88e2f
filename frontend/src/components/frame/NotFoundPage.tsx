"use client";
// The page for a path that matches no route.
import { useEffect } from "react";

const systemFont =
  'system-ui,"Segoe UI",Roboto,Helvetica,Arial,sans-serif,"Apple Color Emoji","Segoe UI Emoji"';

// The page's own colours: black on white, white on black in a dark scheme.
const ownStyle = `body{color:#000;background:#fff;margin:0}.qy-404-code{border-right:1px solid rgba(0,0,0,.3)}
@media (prefers-color-scheme:dark){body{color:#fff;background:#000}.qy-404-code{border-right:1px solid rgba(255,255,255,.3)}}`;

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
      className="qy-page"
      data-page="not-found"
      style={{
        fontFamily: systemFont,
        height: "100%",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        textAlign: "center",
      }}
    >
      <style dangerouslySetInnerHTML={{ __html: ownStyle }} />
      <div style={{ display: "flex", alignItems: "center" }}>
        <h1
          className="qy-404-code"
          style={{
            display: "inline-block",
            margin: "0 20px 0 0",
            padding: "0 23px 0 0",
            fontSize: 24,
            fontWeight: 500,
            lineHeight: "49px",
            verticalAlign: "top",
          }}
        >
          404
        </h1>
        <h2 style={{ margin: 0, fontSize: 14, fontWeight: 400, lineHeight: "49px" }}>
          This page could not be found.
        </h2>
      </div>
    </main>
  );
}
