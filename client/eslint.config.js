import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "warn",
      // Exported APIs carry types; `any` stays out of them (tests may fake freely).
      "@typescript-eslint/no-explicit-any": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      // The component kit is reached through src/core/ui only (locale, theme, engine limits).
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              group: ["antd", "antd/*", "@ant-design/*", "@tanstack/react-virtual"],
              message: "Import the kit from src/core/ui.",
            },
          ],
        },
      ],
    },
  },
  { files: ["src/core/ui/**"], rules: { "no-restricted-imports": "off" } },
  {
    files: [
      "src/**/*.test.{ts,tsx}",
      "src/**/testing/**",
      "src/**/test_*.ts",
      "src/**/testing.tsx",
      "src/**/testing.ts",
    ],
    rules: { "@typescript-eslint/no-explicit-any": "off", "@typescript-eslint/no-non-null-assertion": "off" },
  },
);
