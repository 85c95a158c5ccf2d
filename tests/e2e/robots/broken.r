/* broken: a robot that does not compile */
main() { int x; x = ; }
