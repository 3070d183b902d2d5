// Answer reveal, teams, scoring, leaderboard and fireworks.
export {};
