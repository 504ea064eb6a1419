import { defineConfig } from "vite";
import { viteSingleFile } from "vite-plugin-singlefile";

declare const process: { env: Record<string, string | undefined> };

// The program stores the panel as one document, so everything is inlined into index.html.
export default defineConfig({
  plugins: [viteSingleFile()],
  // The about line shows the program's version, which the build passes in.
  define: { __VEXIL_VERSION__: JSON.stringify(process.env.VEXIL_VERSION ?? "dev") },
  build: { target: "es2020", assetsInlineLimit: 100000000, cssCodeSplit: false, reportCompressedSize: false },
});
