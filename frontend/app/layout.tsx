import type { Metadata } from "next";
import type { ReactNode } from "react";
import { Providers } from "@/lib/providers";
import "./globals.css";

export const metadata: Metadata = { title: "Quillory" };

export default function RootLayout({ children }: { children: ReactNode }) {
  return (
    <html lang="en" className="qy-font-inter qy-font-dm-mono">
      <body>
        <Providers>{children}</Providers>
      </body>
    </html>
  );
}
