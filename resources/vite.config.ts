import { defineConfig } from "vite";
import { viteSingleFile } from "vite-plugin-singlefile";

// The program stores the panel as one document, so everything is inlined into index.html.
export default defineConfig({
  plugins: [viteSingleFile()],
  build: { target: "es2020", assetsInlineLimit: 100000000, cssCodeSplit: false, reportCompressedSize: false },
});
