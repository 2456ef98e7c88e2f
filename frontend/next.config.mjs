// A static export that the desktop program embeds: every route is a folder
// with "index.html" and "index.txt", and nothing needs a server.
/** @type {import('next').NextConfig} */
const nextConfig = {
  output: "export",
  trailingSlash: true,
  images: { unoptimized: true },
  // The build runs tsc over the whole project as its own step.
  typescript: { ignoreBuildErrors: true },
};

export default nextConfig;
