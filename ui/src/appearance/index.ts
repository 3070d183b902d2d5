// The appearance area: themes, then light and dark.
export * from './themes';
export { AppearanceService } from './appearance';
