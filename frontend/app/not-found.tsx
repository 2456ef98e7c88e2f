import type { Metadata } from "next";
import { NotFoundPage, notFoundTitle } from "@/components/frame/NotFoundPage";

export const metadata: Metadata = { title: notFoundTitle };

export default function NotFound() {
  return <NotFoundPage />;
}
