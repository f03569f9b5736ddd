// An icon's outline, from the icon-path loader in vite.config.ts.
declare module 'icon-path:*' {
  const path: string;
  export default path;
}
