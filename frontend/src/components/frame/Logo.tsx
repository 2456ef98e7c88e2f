// The program's mark: a page with a play disc and a pencil, on a blue tile.
// Gradient ids are made per instance, since several logos can share a page.
import { useId } from "react";

export function Logo({ size = 28, tile = true }: { size?: number; tile?: boolean }) {
  const id = useId().replace(/[^a-zA-Z0-9_-]/g, "");
  const bg = `qy-bg-${id}`;
  const disc = `qy-disc-${id}`;
  return (
    <svg width={size} height={size} viewBox="0 0 1024 1024" role="img" aria-label="Quillory" className="block shrink-0">
      <defs>
        <linearGradient id={bg} x1="0" y1="0" x2="0.35" y2="1">
          <stop offset="0" stopColor="#4C8DFF" />
          <stop offset="1" stopColor="#1B3FBF" />
        </linearGradient>
        <linearGradient id={disc} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#3B82F6" />
          <stop offset="1" stopColor="#1D4ED8" />
        </linearGradient>
      </defs>
      {tile && <rect width="1024" height="1024" rx="232" fill={`url(#${bg})`} />}
      <path
        d="M314 176 H636 L780 320 V770 a72 72 0 0 1 -72 72 H314 a72 72 0 0 1 -72 -72 V248 a72 72 0 0 1 72 -72 Z"
        fill="#FFFFFF"
      />
      <path d="M636 176 V282 a38 38 0 0 0 38 38 H780 Z" fill="#CFE0FF" />
      <circle cx="511" cy="470" r="128" fill={`url(#${disc})`} />
      <path d="M478 412 L478 528 L580 470 Z" fill="#FFFFFF" stroke="#FFFFFF" strokeWidth="26" strokeLinejoin="round" />
      <rect x="322" y="664" width="376" height="38" rx="19" fill="#9DBBFF" />
      <rect x="322" y="734" width="256" height="38" rx="19" fill="#C4D6FF" />
      <g transform="translate(736 640) rotate(45)">
        <rect x="-42" y="-196" width="84" height="46" rx="22" fill="#F472B6" />
        <rect x="-42" y="-152" width="84" height="34" fill="#CBD5E1" />
        <rect x="-42" y="-118" width="84" height="210" fill="#FBBF24" />
        <rect x="-42" y="-118" width="26" height="210" fill="#F59E0B" />
        <path d="M-42 92 L42 92 L0 196 Z" fill="#FDE4B5" />
        <path d="M-15 158 L15 158 L0 196 Z" fill="#1E293B" />
      </g>
    </svg>
  );
}
