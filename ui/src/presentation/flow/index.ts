// Presentation flow, question display, media and timers.
export {};
