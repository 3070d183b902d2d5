// Phone answers: teams join the room on their phones and answer there.
export { closeJoinOverlay, fillJoinCard, isJoinOverlayOpen, onRoomChange, openJoinOverlay, roomJoin, turnOff, turnOn } from './room';
export { phoneViewOf, type PhoneQuestion, type PhoneView } from './phone-view';
