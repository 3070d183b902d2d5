// The app's version. Its one source is the project version in CMakeLists.txt, which the bundler
// (scripts/build-ui.mjs) puts in; code run without the bundler (unit tests) reads "development".
declare const __QV_APP_VERSION__: string | undefined;

export const APP_VERSION: string = typeof __QV_APP_VERSION__ === 'string' ? __QV_APP_VERSION__ : 'development';
